#include "commands/NativeCommands.h"

#include <QWindow>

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

void registerNativeCommands(bridge::Dispatcher& d, windows::WindowManager& w) {
  // `enabled` is validated only: no command lifts the exclusion.
  d.addCommand("set_stealth_mode",
               [&w](const CallContext& context, const Args& args) -> Expected<Json> {
                 auto enabled = args.boolean("enabled");
                 if (!enabled) return Error{enabled.error()};
                 if (windows::AppWindow* window = w.find(context.windowId)) {
                   if (QWindow* native = window->windowHandle())
                     w.platform().excludeFromCapture(*native);
                 }
                 applyAppWideStealth(w);
                 return Json(nullptr);
               });

  // True where the platform cannot keep windows out of captures: saying false there would
  // report a protection that is not in force.
  d.addCommand("capture_protection_degraded",
               [&w](const CallContext&, const Args&) -> Expected<Json> {
                 return Json(!w.platform().captureExclusionEnforced());
               });

  d.addCommand("start_system_audio_capture", [](const CallContext&, const Args&) -> Expected<Json> {
    return fail("WASAPI loopback is only supported on Windows");
  });
  d.addCommand("stop_system_audio_capture",
               [](const CallContext&, const Args&) -> Expected<Json> { return Json(nullptr); });
}

}  // namespace quillory::commands
