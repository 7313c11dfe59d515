/*
 * Both functions test for the same link prefix: one returns the first matching argument whole, the
 * other cuts a link down to what a log may show.
 */
#include "process/DeepLinks.h"

namespace quillory::process {

std::optional<std::string> selectDeepLink(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (argument.size() > 10 && argument.starts_with(kDeepLinkPrefix)) return argument;
  }
  return std::nullopt;
}

std::string loggableDeepLink(std::string_view url) {
  if (!url.starts_with(kDeepLinkPrefix)) return std::string(url.substr(0, url.find_first_of("?#")));
  const std::size_t hostEnd = url.find_first_of("/?#", kDeepLinkPrefix.size());
  std::string shown(url.substr(0, hostEnd));
  if (hostEnd == std::string_view::npos) return shown;
  const std::size_t queryAt = url.find_first_of("?#", hostEnd);
  const std::string_view path = url.substr(hostEnd, queryAt - hostEnd);
  if (!path.empty()) shown += path.find_first_not_of('/') == std::string_view::npos ? "/" : "/…";
  if (queryAt != std::string_view::npos) shown += "?…";
  return shown;
}

}  // namespace quillory::process
