#pragma once
// The arguments of the native commands, read and checked before a command acts: a missing or
// mistyped argument fails with the bridge's argument error and the command does nothing.
#include <cstdint>
#include <string>

#include "bridge/Args.h"
#include "core/Expected.h"
#include "platform/Platform.h"

namespace quillory::commands {

// Each command's arguments as a struct with `read`, for Dispatcher::addCommand<Args>.

/// `set_stealth_mode` and `set_overlay_topmost`.
struct SwitchArgs {
  bool enabled = false;
  static Expected<SwitchArgs> read(const bridge::Args& args);
};

/// `set_macos_dock_visible`.
struct DockArgs {
  bool visible = true;
  static Expected<DockArgs> read(const bridge::Args& args);
};

/// `set_overlay_glass`: read and checked only; the window ends the same for every value.
struct OverlayGlassArgs {
  std::string theme;
  std::int64_t opacity = 0;  // 0 to 255
  static Expected<OverlayGlassArgs> read(const bridge::Args& args);
};

/// `prepare_overlay_window`: `stealth` is read and checked only.
struct PrepareOverlayArgs {
  bool stealth = true;
  bool topmost = true;
  static Expected<PrepareOverlayArgs> read(const bridge::Args& args);
};

/// `open_permission_settings`: `kind` "screen" or "microphone"; any other text fails with
/// "unknown permission kind: {kind}".
struct PermissionKindArgs {
  platform::PrivacyPane pane = platform::PrivacyPane::ScreenRecording;
  static Expected<PermissionKindArgs> read(const bridge::Args& args);
};

/// A permission answer as the interface reads it: {"state": "granted"} and so on.
bridge::Json permissionJson(platform::PermissionState state);

/// The answer of `get_platform_capabilities`.
bridge::Json capabilitiesJson(const platform::Capabilities& capabilities);

}  // namespace quillory::commands
