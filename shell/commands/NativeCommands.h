#pragma once
// The native commands: open to every window, acting on the calling window.
#include "bridge/Dispatcher.h"

namespace quillory::windows {
class WindowManager;
}

namespace quillory::commands {

/// Excludes every window the application has from screen capture.
void applyAppWideStealth(windows::WindowManager& windows);

void registerNativeCommands(bridge::Dispatcher& dispatcher, windows::WindowManager& windows);

}  // namespace quillory::commands
