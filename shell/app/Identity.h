#pragma once
// The application's fixed identity and the main window's configuration.
namespace quillory::app {

inline constexpr const char* kProductName = "Quillory";
/// Defined once (Identity.cpp) and read at run time by every part that reports or compares the
/// version, so a build's version stamp is the one its updater, log and pages all see.
extern const char* const kVersion;
inline constexpr const char* kIdentifier = "com.quillory.app";
inline constexpr const char* kMainPage = "/desktop";
inline constexpr int kMainWidth = 1120;
inline constexpr int kMainHeight = 680;

}  // namespace quillory::app
