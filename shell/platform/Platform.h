#pragma once
// The platform interface: every call that touches the operating system beyond Qt's portable
// window API goes through here. One backend per platform (platform/linux/ now; the macOS
// backend, described in platform/macos/README.md, plugs in later); nothing outside platform/
// knows which backend runs.
//
// Threads: every method is called on the main thread unless its comment says otherwise.
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "capture/Screenshot.h"
#include "core/Expected.h"

class QWindow;

namespace quillory::platform {

/// Whether the application shows in the Dock / taskbar.
enum class ActivationPolicy { Regular = 0, Accessory = 1 };

/// A privacy permission as the system reports it.
enum class PermissionState { Granted, Denied, Prompt, Restricted, Unsupported };

/// The settings pages the application may open for the user.
enum class PrivacyPane { ScreenRecording, Microphone };

/// Success without a value, or an error text.
using Status = Expected<std::monostate>;

/// One screen capture, made on the main thread and run on a worker thread: it touches no Qt
/// object and several may run at once.
using ScreenCaptureJob = std::function<Expected<capture::RgbImage>()>;

/// What this platform can do, as the interface asks before offering a feature.
struct Capabilities {
  std::string platform;            // "linux" or "macos"
  bool screenshotCapture = false;  // `screenCapture` works here
  bool captureExclusionHonoured = false;
  bool globalShortcuts = false;         // global chords can be registered
  bool loopbackHelper = false;          // the shell can make a source of the other party's audio
  bool overlayAboveFullScreen = false;  // the overlay level stays above a full-screen window
  bool translucentWindows = false;      // what a window leaves clear shows what lies beneath
};

class Platform {
 public:
  virtual ~Platform() = default;

  /// The backend for the platform this build runs on.
  static std::unique_ptr<Platform> create();

  /// What this platform can do; may ask the system (the sound server) each time.
  [[nodiscard]] virtual Capabilities capabilities() = 0;

  // --- Capture exclusion ("stealth") ---

  /// Leaves the window's contents out of screenshots, recordings and screen sharing. Where the
  /// platform cannot, the request is recorded and `captureExclusionEnforced` answers false.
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

  // --- Overlay windows ---
  // All of these are idempotent: repeating a call with the same value changes nothing, sends
  // nothing to the window system and does not reorder windows (the overlay repeats them twice
  // a second).

  /// Makes the native window itself fully transparent so that only what its page draws shows
  /// (the caller has already made the web view's background transparent).
  /// X11: transparency needs the 32-bit visual chosen when the window is created (the window
  /// option `transparent`) and a compositing manager; there is nothing more to set afterwards.
  virtual void makeTransparent(QWindow& window) = 0;

  /// The overlay level: above every other window (full-screen ones included), on every
  /// workspace, out of the window cycle; or back to ordinary stacking.
  /// X11, on: the window bypasses the window manager (override-redirect; a shown window is
  /// mapped again once), is raised again whenever a managed window is stacked over it, takes the
  /// focus when clicked, and records _NET_WM_STATE_ABOVE, skip taskbar and pager and
  /// _NET_WM_DESKTOP 0xFFFFFFFF for pagers and compositors. Off: managed again at the normal
  /// level (also when it was created always on top), those states removed (taskbar presence as
  /// the window and activation policy want it) and the window placed on the current workspace.
  virtual void setOverlayLevel(QWindow& window, bool on) = 0;

  /// The application's Dock / taskbar presence; fails with the system's error text.
  /// X11: accessory leaves every window of the application (present and future) out of the
  /// taskbar and pager; regular puts back those that do not skip it for another reason.
  [[nodiscard]] virtual Status setActivationPolicy(ActivationPolicy policy) = 0;

  // --- Screenshots ---

  /// Prepares a capture of the main screen as 8-bit RGB. Main thread; the job runs elsewhere.
  /// Its failures are final error texts ("failed to run screencapture: {error}", ...).
  /// X11: the root window's pixels over a connection of the job's own; no file is written.
  [[nodiscard]] virtual ScreenCaptureJob screenCapture() = 0;

  // --- Permissions ---

  /// Screen capture access, Granted or Prompt only, never prompting.
  /// X11: every client may read the screen → Granted (Prompt when not on an X server).
  [[nodiscard]] virtual PermissionState screenRecordingPermission() = 0;

  /// Asks for screen capture access (returning at once), then answers as
  /// `screenRecordingPermission`. X11: nothing to ask.
  [[nodiscard]] virtual PermissionState requestScreenRecordingPermission() = 0;

  /// Microphone access without prompting.
  /// Linux: Granted when the sound server answers and offers an input source, Denied when it
  /// refuses this process, Unsupported when there is no sound server or no input source.
  [[nodiscard]] virtual PermissionState microphonePermission() = 0;

  /// Asks for microphone access; holds the main thread until answered, 60 seconds at most, then
  /// answers as `microphonePermission`. Linux: nothing prompts.
  [[nodiscard]] virtual PermissionState requestMicrophonePermission() = 0;

  /// Opens the settings page for the pane without waiting for it; fails with the reason
  /// (the {error} of "failed to open System Settings: {error}").
  /// Linux: the desktop's own settings tool for the pane when it has one, started with a fixed
  /// argument list (no shell).
  [[nodiscard]] virtual Status openPrivacySettings(PrivacyPane pane) = 0;
};

}  // namespace quillory::platform
