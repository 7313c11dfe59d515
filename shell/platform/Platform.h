#pragma once
// The platform interface: every call that touches the operating system beyond Qt's portable
// window API goes through here. One backend per platform (platform/linux/ now; a macOS backend
// over AppKit plugs in later); nothing outside platform/ knows which backend runs.
//
// Threads: every method is called on the main thread unless its comment says otherwise.
#include <memory>

class QWindow;

namespace quillory::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  /// The backend for the platform this build runs on.
  static std::unique_ptr<Platform> create();

  // --- Capture exclusion ("stealth") ---

  /// Leaves the window's contents out of screenshots, recordings and screen sharing.
  /// macOS: NSWindow.sharingType = NSWindowSharingNone (0). X11 has no such facility: the
  /// request is recorded on the window and `captureExclusionEnforced` answers false.
  virtual void excludeFromCapture(QWindow& window) = 0;

  /// Whether `excludeFromCapture` really keeps windows out of captures on this platform.
  [[nodiscard]] virtual bool captureExclusionEnforced() const = 0;

  // --- Window state the portable API cannot set without re-creating the window ---

  /// Keeps the window above ordinary windows (or returns it to normal stacking) without
  /// hiding, re-creating or activating it.
  virtual void setKeepAbove(QWindow& window, bool above) = 0;

  /// Leaves the window out of the taskbar and the task switcher, or puts it back.
  virtual void setSkipTaskbar(QWindow& window, bool skip) = 0;

  /// Gives the window the keyboard focus, raising it.
  virtual void focus(QWindow& window) = 0;
};

}  // namespace quillory::platform
