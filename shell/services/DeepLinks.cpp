/*
 * Picks the first deep link out of the launch arguments and cuts links down to what may be logged.
 */
#include "services/DeepLinks.h"

namespace quillory::services {

std::optional<std::string> selectDeepLink(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (argument.size() > 10 && argument.starts_with(kDeepLinkPrefix)) return argument;
  }
  return std::nullopt;
}

std::string loggableDeepLink(std::string_view url) {
  // Without either character the cut is npos, and substr keeps the whole link.
  const std::size_t cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

}  // namespace quillory::services
