#pragma once
// Deep links on the application's URL scheme.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::process {

inline constexpr std::string_view kDeepLinkScheme = "quillory";
inline constexpr std::string_view kDeepLinkPrefix = "quillory://";

/// The first argument longer than 10 characters that begins with "quillory://".
std::optional<std::string> selectDeepLink(const std::vector<std::string>& arguments);

/// A deep link as it may be logged: its scheme and host, with "/…" and "?…" where a path and a
/// query or fragment were (either may carry tokens).
std::string loggableDeepLink(std::string_view url);

}  // namespace quillory::process
