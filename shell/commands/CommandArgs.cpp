#include "commands/CommandArgs.h"

namespace quillory::commands {

Expected<OverlayGlassArgs> readOverlayGlassArgs(const bridge::Args& args) {
  auto theme = args.string("theme");
  if (!theme) return Error{theme.error()};
  auto opacity = args.integer("opacity", 0, 255);
  if (!opacity) return Error{opacity.error()};
  return OverlayGlassArgs{*theme, *opacity};
}

Expected<PrepareOverlayArgs> readPrepareOverlayArgs(const bridge::Args& args) {
  auto stealth = args.boolean("stealth");
  if (!stealth) return Error{stealth.error()};
  auto topmost = args.boolean("topmost");
  if (!topmost) return Error{topmost.error()};
  return PrepareOverlayArgs{*stealth, *topmost};
}

Expected<platform::PrivacyPane> readPermissionKind(const bridge::Args& args) {
  auto kind = args.string("kind");
  if (!kind) return Error{kind.error()};
  if (*kind == "screen") return platform::PrivacyPane::ScreenRecording;
  if (*kind == "microphone") return platform::PrivacyPane::Microphone;
  return fail("unknown permission kind: " + *kind);
}

bridge::Json permissionJson(platform::PermissionState state) {
  using platform::PermissionState;
  const char* name = "unsupported";
  switch (state) {
    case PermissionState::Granted:
      name = "granted";
      break;
    case PermissionState::Denied:
      name = "denied";
      break;
    case PermissionState::Prompt:
      name = "prompt";
      break;
    case PermissionState::Restricted:
      name = "restricted";
      break;
    case PermissionState::Unsupported:
      break;
  }
  return {{"state", name}};
}

}  // namespace quillory::commands
