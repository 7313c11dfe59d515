#pragma once
// The arguments of the native commands, read and checked before a command acts: a missing or
// mistyped argument fails with the bridge's argument error and the command does nothing.
#include <cstdint>
#include <string>

#include "bridge/Args.h"
#include "core/Expected.h"
#include "platform/Platform.h"

namespace quillory::commands {

/// `set_overlay_glass`: read and checked only; the window ends the same for every value.
struct OverlayGlassArgs {
  std::string theme;
  std::int64_t opacity = 0;  // 0 to 255
};
Expected<OverlayGlassArgs> readOverlayGlassArgs(const bridge::Args& args);

/// `prepare_overlay_window`: `stealth` is read and checked only.
struct PrepareOverlayArgs {
  bool stealth = true;
  bool topmost = true;
};
Expected<PrepareOverlayArgs> readPrepareOverlayArgs(const bridge::Args& args);

/// `open_permission_settings`: "screen" or "microphone"; any other text fails with
/// "unknown permission kind: {kind}".
Expected<platform::PrivacyPane> readPermissionKind(const bridge::Args& args);

/// A permission answer as the interface reads it: {"state": "granted"} and so on.
bridge::Json permissionJson(platform::PermissionState state);

}  // namespace quillory::commands
