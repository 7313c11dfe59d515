// Permission checks and requests (never failing: a missing facility answers "unsupported"),
// and opening the system's settings page for a permission.
#include "commands/CommandArgs.h"
#include "commands/NativeCommands.h"
#include "platform/Platform.h"
#include "windows/WindowManager.h"

namespace quillory::commands {

using bridge::Args;
using bridge::CallContext;
using bridge::Json;

void registerPermissionCommands(bridge::Dispatcher& d, windows::WindowManager& w) {
  d.addCommand("check_screen_recording_permission",
               [&w](const CallContext&, const Args&) -> Expected<Json> {
                 return permissionJson(w.platform().screenRecordingPermission());
               });
  d.addCommand("request_screen_recording_permission",
               [&w](const CallContext&, const Args&) -> Expected<Json> {
                 return permissionJson(w.platform().requestScreenRecordingPermission());
               });
  d.addCommand("check_microphone_permission",
               [&w](const CallContext&, const Args&) -> Expected<Json> {
                 return permissionJson(w.platform().microphonePermission());
               });
  d.addCommand("request_microphone_permission",
               [&w](const CallContext&, const Args&) -> Expected<Json> {
                 return permissionJson(w.platform().requestMicrophonePermission());
               });
  d.addCommand<PermissionKindArgs>(
      "open_permission_settings",
      [&w](const CallContext&, const PermissionKindArgs& args) -> Expected<Json> {
        auto opened = w.platform().openPrivacySettings(args.pane);
        if (!opened) return fail("failed to open System Settings: " + opened.error());
        return Json(nullptr);
      });
}

}  // namespace quillory::commands
