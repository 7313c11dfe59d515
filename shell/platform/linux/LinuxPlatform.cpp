#include "platform/linux/LinuxPlatform.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QVariant>
#include <QWindow>

#include "platform/linux/ScreenCapture.h"
#include "platform/linux/SoundServer.h"
#include "platform/linux/X11.h"

#include <xcb/xcb.h>

namespace quillory::platform {

namespace {

// What was asked of each window, kept on the window: its states are the sum of these and the
// activation policy, so that turning one request off does not undo another.
constexpr const char* kKeepAbove = "quillory.keepAbove";
constexpr const char* kSkipTaskbar = "quillory.skipTaskbar";
constexpr const char* kOverlayLevel = "quillory.overlayLevel";

bool isApplicationWindow(const QWindow* window) {
  return window && window->isTopLevel() && window->handle() &&
         (window->type() == Qt::Window || window->type() == Qt::Dialog);
}

}  // namespace

/// While the application is an accessory, windows shown later leave the taskbar too.
class LinuxPlatform::WindowWatcher : public QObject {
 public:
  explicit WindowWatcher(LinuxPlatform& platform) : platform_(platform) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && platform_.policy_ == ActivationPolicy::Accessory) {
      auto* window = qobject_cast<QWindow*>(object);
      if (isApplicationWindow(window)) platform_.applyWindowStates(*window);
    }
    return false;
  }

 private:
  LinuxPlatform& platform_;
};

// How X11 window managers stack a focused full-screen window, and why the overlay level leaves
// the window manager out:
// - EWMH window managers give a focused full-screen window a layer of its own above the "above"
//   state's: openbox (its full-screen layer over the above layer), xfwm4, KWin and Mutter alike.
//   No state or window type that a managed window may ask for stays over it: openbox keeps dock
//   windows in the above layer too, and Mutter and KWin lift only their own shell surfaces.
// - A window that bypasses the window manager (override-redirect) is stacked by the X server
//   alone. Openbox restacks the windows it manages below its own top window and never over
//   one it does not manage (measured: a focused full-screen window, raised and re-activated,
//   stays under it, and the pointer hits the overlay). Compositing managers (Mutter, KWin,
//   picom) paint such windows over the managed ones.
// - A window manager that does raise a managed window over it (plain XRaiseWindow of its frame)
//   is answered by raising the overlay again on the stacking change it caused.
// What bypassing costs, and what is done for it: no focus from the window manager (a click
// gives the overlay the keyboard focus), no placement (the overlay is always placed by its
// position), no taskbar entry and no move or resize drag by the window manager (the overlay has
// none: it is snapped and nudged by position).
class LinuxPlatform::OverlayStacking : public QObject, public QAbstractNativeEventFilter {
 public:
  void add(QWindow& window) {
    if (overlays_.contains(&window)) return;
    overlays_.append(&window);
    window.installEventFilter(this);
    if (!watching_ && qApp) {
      x11::watchRootStacking();
      qApp->installNativeEventFilter(this);
      watching_ = true;
    }
  }

  void remove(QWindow& window) {
    overlays_.removeAll(&window);
    window.removeEventFilter(this);
  }

  ~OverlayStacking() override {
    if (watching_ && qApp) qApp->removeNativeEventFilter(this);
  }

  // The window manager gives no focus to a window it does not manage: a press does.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* window = qobject_cast<QWindow*>(object);
      if (window && !window->isActive()) window->requestActivate();
    }
    return false;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t changed = XCB_WINDOW_NONE;
    bool unmanaged = false;
    switch (event->response_type & 0x7f) {
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->event != configure->window) {  // from the root's substructure
          changed = configure->window;
          unmanaged = configure->override_redirect != 0;
        }
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->event != map->window) {
          changed = map->window;
          unmanaged = map->override_redirect != 0;
        }
        break;
      }
      default:
        break;
    }
    // Menus and tooltips of other applications (unmanaged too) may show over the overlay.
    if (changed == XCB_WINDOW_NONE || unmanaged) return false;
    for (const QPointer<QWindow>& overlay : overlays_) {
      if (overlay && overlay->isVisible() && overlay->winId() != changed) overlay->raise();
    }
    return false;
  }

 private:
  QList<QPointer<QWindow>> overlays_;
  bool watching_ = false;
};

LinuxPlatform::LinuxPlatform() = default;

LinuxPlatform::~LinuxPlatform() {
  if (watcher_ && qApp) qApp->removeEventFilter(watcher_.get());
}

std::unique_ptr<Platform> Platform::create() { return std::make_unique<LinuxPlatform>(); }

Capabilities LinuxPlatform::capabilities() {
  const bool onX11 = x11::available();
  const sound::Recording sound = sound::probeRecording();
  return Capabilities{
      .platform = "linux",
      .screenshotCapture = onX11,
      .captureExclusionHonoured = captureExclusionEnforced(),
      .globalShortcuts = onX11,
      // A reachable sound server can remap an output's monitor into a recordable source.
      .loopbackHelper =
          sound == sound::Recording::Available || sound == sound::Recording::NoInputSource,
      // The overlay level bypasses the window manager and re-raises itself, so a focused
      // full-screen window does not cover it.
      .overlayAboveFullScreen = onX11,
      // A Wayland session composites the X server's windows itself; an X session needs a
      // compositing manager (many light desktops run none).
      .translucentWindows =
          x11::compositorRunning() || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
  };
}

void LinuxPlatform::excludeFromCapture(QWindow& window) {
  // X11 lets every client read every window's pixels; nothing can be enforced. The request is
  // kept on the window so that callers and tests can see it was made.
  window.setProperty("quillory.captureExcluded", true);
}

bool LinuxPlatform::captureExclusionEnforced() const { return false; }

void LinuxPlatform::setKeepAbove(QWindow& window, bool above) {
  window.setProperty(kKeepAbove, above);
  applyWindowStates(window);
}

void LinuxPlatform::setSkipTaskbar(QWindow& window, bool skip) {
  window.setProperty(kSkipTaskbar, skip);
  applyWindowStates(window);
}

void LinuxPlatform::applyWindowStates(QWindow& window) {
  const bool overlay = window.property(kOverlayLevel).toBool();
  const bool above = overlay || window.property(kKeepAbove).toBool();
  const bool skip =
      overlay || window.property(kSkipTaskbar).toBool() || policy_ == ActivationPolicy::Accessory;
  // Qt keeps its own stay-on-top flag and writes it back when the window is shown again, so it
  // must agree. QWindow (unlike QWidget) updates the flag in place: no flicker, no re-creation.
  if (window.flags().testFlag(Qt::WindowStaysOnTopHint) != above) {
    window.setFlag(Qt::WindowStaysOnTopHint, above);
  }
  if (!x11::available()) return;
  std::vector<x11::WantedState> wanted = {{x11::atom("_NET_WM_STATE_ABOVE"), above},
                                          {x11::atom("_NET_WM_STATE_SKIP_TASKBAR"), skip},
                                          {x11::atom("_NET_WM_STATE_SKIP_PAGER"), skip}};
  // Every workspace is _NET_WM_DESKTOP 0xFFFFFFFF. Some window managers mirror it as the sticky
  // state, others drop that state (openbox): it is not asked for, only cleared when leaving.
  if (!overlay) wanted.push_back({x11::atom("_NET_WM_STATE_STICKY"), false});
  x11::syncNetWmState(window, wanted);
  x11::syncAllDesktops(window, overlay);
}

void LinuxPlatform::makeTransparent(QWindow&) {
  // The window's visual (32-bit with alpha for windows created transparent) is fixed when the
  // native window is made, and the web view's background is the caller's; nothing is left here.
}

void LinuxPlatform::setOverlayLevel(QWindow& window, bool on) {
  const bool was = window.property(kOverlayLevel).toBool();
  if (was != on) window.setProperty(kOverlayLevel, on);
  // One level per window, as on macOS: leaving the overlay level is the normal level, whatever
  // the window was created with.
  if (!on) window.setProperty(kKeepAbove, false);
  if (x11::available() && x11::bypassesWindowManager(window) != on) {
    setBypassWindowManager(window, on);
  } else {
    applyWindowStates(window);
  }
  // Brought to the front once, when it becomes an overlay; a raise does not take the focus.
  if (on && !was && window.isVisible()) window.raise();
}

void LinuxPlatform::setBypassWindowManager(QWindow& window, bool bypass) {
  if (!stacking_) stacking_ = std::make_unique<OverlayStacking>();
  if (bypass) {
    stacking_->add(window);
  } else {
    stacking_->remove(window);
  }
  // The window manager decides at mapping time whether it manages a window: a shown window is
  // unmapped and mapped again, once, at the change. The window manager clears the states of a
  // window it lets go, so they are written after it has, and before the window shows again.
  const bool shown = window.isVisible();
  if (shown) {
    window.setVisible(false);
    if (bypass && x11::windowManagerRunning()) x11::waitUntilUnmanaged(window);
  }
  window.setFlag(Qt::X11BypassWindowManagerHint, bypass);
  applyWindowStates(window);
  if (shown) {
    window.setVisible(true);
    // Qt may have made a new native window for the new flag: its states go on that one too.
    applyWindowStates(window);
  }
}

Status LinuxPlatform::setActivationPolicy(ActivationPolicy policy) {
  if (policy == policy_) return std::monostate{};
  policy_ = policy;
  if (policy == ActivationPolicy::Accessory && !watcher_ && qApp) {
    watcher_ = std::make_unique<WindowWatcher>(*this);
    qApp->installEventFilter(watcher_.get());
  }
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (isApplicationWindow(window)) applyWindowStates(*window);
  }
  return std::monostate{};
}

ScreenCaptureJob LinuxPlatform::screenCapture() {
  // The display Qt itself uses; without one (another platform plugin) the environment's.
  return [display = x11::displayName()] { return x11::captureScreen(display); };
}

PermissionState LinuxPlatform::screenRecordingPermission() {
  // Every X client may read the whole screen.
  return x11::available() ? PermissionState::Granted : PermissionState::Prompt;
}

PermissionState LinuxPlatform::requestScreenRecordingPermission() {
  return screenRecordingPermission();
}

PermissionState LinuxPlatform::microphonePermission() {
  switch (sound::probeRecording()) {
    case sound::Recording::Available:
      return PermissionState::Granted;
    case sound::Recording::Refused:
      return PermissionState::Denied;
    case sound::Recording::NoInputSource:
    case sound::Recording::NoServer:
      break;
  }
  return PermissionState::Unsupported;
}

PermissionState LinuxPlatform::requestMicrophonePermission() {
  // Nothing on this desktop asks the user: access is what the sound server allows now.
  return microphonePermission();
}

Status LinuxPlatform::openPrivacySettings(PrivacyPane pane) {
  const bool microphone = pane == PrivacyPane::Microphone;
  // GNOME's settings refuse to start on other desktops.
  bool gnome = false;
  for (const QString& name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'))) {
    gnome = gnome || name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("Unity"), Qt::CaseInsensitive) == 0;
  }
  std::vector<std::pair<QString, QStringList>> tools;
  if (gnome) {
    tools.push_back({QStringLiteral("gnome-control-center"),
                     {microphone ? QStringLiteral("sound") : QStringLiteral("privacy")}});
  }
  if (microphone) tools.push_back({QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}});

  QStringList looked;
  for (const auto& [program, arguments] : tools) {
    looked << program;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) continue;
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    if (process.startDetached()) return std::monostate{};
    return fail(program.toStdString() + ": " + process.errorString().toStdString());
  }
  const std::string what = microphone ? "sound input" : "screen recording";
  if (looked.isEmpty()) return fail("this desktop has no settings page for " + what);
  return fail("no settings application for " + what + " found (looked for " +
              looked.join(QStringLiteral(", ")).toStdString() + ")");
}

void LinuxPlatform::focus(QWindow& window) {
  window.raise();
  window.requestActivate();
}

}  // namespace quillory::platform
