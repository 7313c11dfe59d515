#pragma once
// The shell access list: which window-shell operations a window may use. Native commands are
// open to every window; shell operations only to the windows labelled "main" and "overlay".
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillory::bridge {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kOverlayLabel = "overlay";

/// Every shell operation granted to "main" and "overlay", the complete set.
std::span<const std::string_view> grantedShellOperations();

/// Whether a name belongs to the window shell's own operations (a "group.operation" name).
bool isShellOperationName(std::string_view name);

/// Whether `label` may use the shell operation `name`.
bool shellOperationAllowed(std::string_view name, std::string_view label);

std::string notFoundError(std::string_view name);
std::string aclError(std::string_view name);

}  // namespace quillory::bridge
