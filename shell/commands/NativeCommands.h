#pragma once
// The native commands: open to every window, acting on the calling window.
#include "bridge/Dispatcher.h"

namespace quillory::windows {
class WindowManager;
}

namespace quillory::commands {

/// Excludes every window the application has from screen capture.
void applyAppWideStealth(windows::WindowManager& windows);

/// Every native command: the window commands here, and the two groups below.
void registerNativeCommands(bridge::Dispatcher& dispatcher, windows::WindowManager& windows);

/// `capture_screenshot`, answered from a worker thread's result.
void registerScreenshotCommand(bridge::Dispatcher& dispatcher, windows::WindowManager& windows);

/// The screen-recording and microphone permission commands and `open_permission_settings`.
void registerPermissionCommands(bridge::Dispatcher& dispatcher, windows::WindowManager& windows);
/// `get_loopback_source`, `create_loopback_source` and `remove_loopback_source`.
void registerLoopbackCommands(bridge::Dispatcher& dispatcher);

/// `download.begin`, `download.append`, `download.finish` and `download.cancel`: files saved
/// into the user's download folder, for the main window only.
void registerDownloadOperations(bridge::Dispatcher& dispatcher);

}  // namespace quillory::commands
