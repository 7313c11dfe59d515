#include "commands/NativeCommands.h"

#include <QColor>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include "bridge/ShellContract.h"
#include "commands/CommandArgs.h"
#include "platform/Platform.h"
#include "windows/WindowManager.h"

namespace quillory::commands {

using bridge::Args;
using bridge::CallContext;
using bridge::Json;

void applyAppWideStealth(windows::WindowManager& windows) {
  for (windows::AppWindow* window : windows.windows()) {
    if (QWindow* native = window->windowHandle()) windows.platform().excludeFromCapture(*native);
  }
}

namespace {

/// The calling window's native window, if it has one yet; native steps are skipped otherwise.
QWindow* callerNative(windows::WindowManager& w, const CallContext& context) {
  windows::AppWindow* window = w.find(context.windowId);
  return window ? window->windowHandle() : nullptr;
}

/// The web view and the window show only what the page draws, and stay out of captures.
void applyOverlayGlass(windows::WindowManager& w, windows::AppWindow& window) {
  const QColor clear(0, 0, 0, 0);
  // Setting the same background again would repaint the page: only on a change.
  if (window.view().page()->backgroundColor() != clear) window.setTransparentBackground(clear);
  if (QWindow* native = window.windowHandle()) {
    w.platform().makeTransparent(*native);
    w.platform().excludeFromCapture(*native);
  }
}

}  // namespace

void registerNativeCommands(bridge::Dispatcher& d, windows::WindowManager& w) {
  // `enabled` is validated only: no command lifts the exclusion.
  d.addCommand<SwitchArgs>("set_stealth_mode",
                           [&w](const CallContext& context, const SwitchArgs&) -> Expected<Json> {
                             if (QWindow* native = callerNative(w, context)) {
                               w.platform().excludeFromCapture(*native);
                             }
                             applyAppWideStealth(w);
                             return Json(nullptr);
                           });

  // `theme` and `opacity` are validated only: the page draws the tint over a clear window.
  d.addCommand<OverlayGlassArgs>(
      "set_overlay_glass",
      [&w](const CallContext& context, const OverlayGlassArgs&) -> Expected<Json> {
        if (windows::AppWindow* window = w.find(context.windowId)) applyOverlayGlass(w, *window);
        return Json(nullptr);
      });

  d.addCommand<SwitchArgs>(
      "set_overlay_topmost",
      [&w](const CallContext& context, const SwitchArgs& args) -> Expected<Json> {
        if (QWindow* native = callerNative(w, context)) {
          w.platform().setOverlayLevel(*native, args.enabled);
        }
        return Json(nullptr);
      });

  // Repeated twice a second by the live overlay: every step is a no-op when nothing changed.
  d.addCommand<PrepareOverlayArgs>(
      "prepare_overlay_window",
      [&w](const CallContext& context, const PrepareOverlayArgs& args) -> Expected<Json> {
        windows::AppWindow* window = w.find(context.windowId);
        if (!window) return Json(nullptr);
        applyOverlayGlass(w, *window);
        if (QWindow* native = window->windowHandle()) {
          w.platform().excludeFromCapture(*native);
          w.platform().setOverlayLevel(*native, args.topmost);
        }
        return Json(nullptr);
      });

  d.addCommand<DockArgs>(
      "set_macos_dock_visible", [&w](const CallContext&, const DockArgs& args) -> Expected<Json> {
        auto changed =
            w.platform().setActivationPolicy(args.visible ? platform::ActivationPolicy::Regular
                                                          : platform::ActivationPolicy::Accessory);
        if (!changed) return Error{changed.error()};
        // Shown again by the interface itself when the live session ends.
        if (!args.visible) {
          if (windows::AppWindow* main = w.find(std::string(contract::kMainLabel))) main->hide();
        }
        return Json(nullptr);
      });

  // True where the platform cannot keep windows out of captures: saying false there would
  // report a protection that is not in force.
  d.addCommand("capture_protection_degraded",
               [&w](const CallContext&, const Args&) -> Expected<Json> {
                 return Json(!w.platform().captureExclusionEnforced());
               });

  // What this platform can do, so that the interface never guesses from the user agent.
  d.addCommand("get_platform_capabilities",
               [&w](const CallContext&, const Args&) -> Expected<Json> {
                 return capabilitiesJson(w.platform().capabilities());
               });

  d.addCommand("start_system_audio_capture", [](const CallContext&, const Args&) -> Expected<Json> {
    return fail("WASAPI loopback is only supported on Windows");
  });
  d.addCommand("stop_system_audio_capture",
               [](const CallContext&, const Args&) -> Expected<Json> { return Json(nullptr); });

  registerScreenshotCommand(d, w);
  registerPermissionCommands(d, w);
  registerLoopbackCommands(d);
}

}  // namespace quillory::commands
