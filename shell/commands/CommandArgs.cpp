/*
 * Reads each native command's arguments into its struct and turns platform answers into JSON for
 * the interface. The read functions share one pattern: a struct starts with its defaults, an
 * ArgReader fills it by argument name, and result, called last, gives the struct or the reader's
 * error. PermissionKindArgs departs from it, because its text must first be mapped to a pane.
 */
#include "commands/CommandArgs.h"

namespace quillory::commands {

Expected<SwitchArgs> SwitchArgs::read(const bridge::Args& args) {
  SwitchArgs out;
  return bridge::ArgReader(args).read("enabled", out.enabled).result(out);
}

Expected<DockArgs> DockArgs::read(const bridge::Args& args) {
  DockArgs out;
  return bridge::ArgReader(args).read("visible", out.visible).result(out);
}

Expected<OverlayGlassArgs> OverlayGlassArgs::read(const bridge::Args& args) {
  OverlayGlassArgs out;
  return bridge::ArgReader(args)
      .read("theme", out.theme)
      .read("opacity", out.opacity, 0, 255)
      .result(out);
}

Expected<PrepareOverlayArgs> PrepareOverlayArgs::read(const bridge::Args& args) {
  PrepareOverlayArgs out;
  return bridge::ArgReader(args)
      .read("stealth", out.stealth)
      .read("topmost", out.topmost)
      .result(out);
}

Expected<PermissionKindArgs> PermissionKindArgs::read(const bridge::Args& args) {
  std::string kind;
  bridge::ArgReader in(args);
  // Without this exit a missing kind would run on into the comparisons and be reported as an
  // unknown kind. The default struct only gives result its type.
  if (!in.read("kind", kind).ok()) return in.result(PermissionKindArgs{});
  if (kind == "screen") return PermissionKindArgs{platform::PrivacyPane::ScreenRecording};
  if (kind == "microphone") return PermissionKindArgs{platform::PrivacyPane::Microphone};
  return fail("unknown permission kind: " + kind);
}

bridge::Json permissionJson(platform::PermissionState state) {
  using platform::PermissionState;
  // Also the answer for a state without a case below, so a new enumerator needs its own case.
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

bridge::Json capabilitiesJson(const platform::Capabilities& capabilities) {
  // captureExclusion goes out as a word, honoured for true and degraded for false; the other
  // fields pass as they are.
  return {{"platform", capabilities.platform},
          {"screenshotCapture", capabilities.screenshotCapture},
          {"captureExclusion", capabilities.captureExclusionHonoured ? "honoured" : "degraded"},
          {"globalShortcuts", capabilities.globalShortcuts},
          {"loopbackHelper", capabilities.loopbackHelper},
          {"overlayAboveFullScreen", capabilities.overlayAboveFullScreen},
          {"translucentWindows", capabilities.translucentWindows}};
}

}  // namespace quillory::commands
