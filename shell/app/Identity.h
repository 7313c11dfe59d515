#pragma once
// The application's fixed identity and the main window's configuration.
namespace quillory::app {

inline constexpr const char* kProductName = "Quillory";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kIdentifier = "com.quillory.app";
inline constexpr const char* kMainPage = "/desktop";
inline constexpr int kMainWidth = 1120;
inline constexpr int kMainHeight = 680;

}  // namespace quillory::app
