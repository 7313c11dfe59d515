#include "windows/WindowOptions.h"

#include <algorithm>

namespace quillory::windows {

bool isValidLabel(const std::string& label) {
  return !label.empty() && label.size() <= 64 &&
         std::all_of(label.begin(), label.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '/' || c == ':';
         });
}

Expected<WindowOptions> parseWindowOptions(const std::string& command, const bridge::Json& object) {
  const bridge::Args args(command, object);
  WindowOptions options;

  auto label = args.string("label");
  if (!label) return Error{label.error()};
  if (!isValidLabel(*label)) {
    return args.invalid("label", "a label is 1 to 64 letters, digits or - _ / :");
  }
  options.label = *label;

  const auto readString = [&](const char* key, std::string& into) -> std::optional<Error> {
    auto v = args.optionalString(key);
    if (!v) return Error{v.error()};
    if (*v) into = **v;
    return std::nullopt;
  };
  const auto readBool = [&](const char* key, bool& into) -> std::optional<Error> {
    auto v = args.optionalBoolean(key);
    if (!v) return Error{v.error()};
    if (*v) into = **v;
    return std::nullopt;
  };
  const auto readSize = [&](const char* key, std::optional<double>& into) -> std::optional<Error> {
    auto v = args.optionalNumber(key);
    if (!v) return Error{v.error()};
    if (*v && (**v < 0 || **v > 100000))
      return args.invalid(key, "expected a size from 0 to 100000");
    if (*v) into = **v;
    return std::nullopt;
  };
  const auto readCoordinate = [&](const char* key,
                                  std::optional<double>& into) -> std::optional<Error> {
    auto v = args.optionalNumber(key);
    if (!v) return Error{v.error()};
    if (*v) into = **v;
    return std::nullopt;
  };

  std::optional<double> width, height;
  std::string background;
  for (const auto& error : {
           readString("url", options.url),
           readString("title", options.title),
           readSize("width", width),
           readSize("height", height),
           readSize("minWidth", options.minWidth),
           readSize("minHeight", options.minHeight),
           readCoordinate("x", options.x),
           readCoordinate("y", options.y),
           readBool("transparent", options.transparent),
           readBool("decorations", options.decorations),
           readBool("shadow", options.shadow),
           readBool("alwaysOnTop", options.alwaysOnTop),
           readBool("skipTaskbar", options.skipTaskbar),
           readBool("contentProtected", options.contentProtected),
           readBool("resizable", options.resizable),
           readString("backgroundColor", background),
           readBool("visible", options.visible),
           readBool("focus", options.focus),
       }) {
    if (error) return *error;
  }
  if (width) options.width = *width;
  if (height) options.height = *height;
  if (!background.empty()) options.backgroundColor = background;
  if (!options.url.starts_with("/")) {
    return args.invalid("url", "expected a path of the application's own pages");
  }
  return options;
}

}  // namespace quillory::windows
