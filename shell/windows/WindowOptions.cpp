/*
 * Turns the JSON that pages send for window sizes, positions and creation into plain values within
 * fixed limits. Sizes pass two stages: a range check refuses absurd numbers, then clamping brings
 * the accepted ones down to what a window may have. Positions are only clamped. Each reader
 * gathers its values through an ArgReader and ends with `result`, which gives either the finished
 * value or the error, so values computed after a failed check never reach the caller.
 */
#include "windows/WindowOptions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillory::windows {

// The ranges are spelled out so that the answer doesn't depend on the locale. Letters outside
// ASCII are refused.
bool isValidLabel(const std::string& label) {
  return !label.empty() && label.size() <= 64 &&
         std::all_of(label.begin(), label.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '/' || c == ':';
         });
}

namespace {

// Clamping comes before rounding, so the result fits an int: 20000 becomes 16384 and 800.5 becomes
// 801.
int clampedExtent(double value) {
  return static_cast<int>(std::lround(std::clamp(value, 0.0, double{kMaxWindowExtent})));
}

// Negative positions are kept, since a screen may lie left of or above the origin; -20000 becomes
// -16384.
int clampedCoordinate(double value) {
  return static_cast<int>(
      std::lround(std::clamp(value, double{-kMaxWindowCoordinate}, double{kMaxWindowCoordinate})));
}

}  // namespace

Expected<SizeArgs> SizeArgs::read(const bridge::Args& args) {
  double width = 0;
  double height = 0;
  bridge::ArgReader in(args);
  in.read("width", width).read("height", height);
  // One check covers both sizes. 50000 passes and is clamped to 16384 below, while 100001 is an
  // error.
  in.check(width >= 0 && height >= 0 && width <= 100000 && height <= 100000, "width",
           "expected sizes from 0 to 100000");
  return in.result(SizeArgs{clampedExtent(width), clampedExtent(height)});
}

Expected<MinSizeArgs> MinSizeArgs::read(const bridge::Args& args) {
  // The minimum is lifted only when both are missing; one alone goes to SizeArgs::read, which
  // reads the two together.
  if (!args.has("width") && !args.has("height")) return MinSizeArgs{};
  auto size = SizeArgs::read(args);
  if (!size) return Error{size.error()};
  return MinSizeArgs{*size};
}

Expected<PositionArgs> PositionArgs::read(const bridge::Args& args) {
  double x = 0;
  double y = 0;
  bridge::ArgReader in(args);
  in.read("x", x).read("y", y);
  return in.result(PositionArgs{clampedCoordinate(x), clampedCoordinate(y)});
}

Expected<WindowOptions> parseWindowOptions(const std::string& command, const bridge::Json& object) {
  const bridge::Args args(command, object);
  WindowOptions options;
  bridge::ArgReader in(args);

  in.read("label", options.label);
  in.check(isValidLabel(options.label), "label", "a label is 1 to 64 letters, digits or - _ / :");
  in.optional("url", options.url).optional("title", options.title);
  std::optional<double> width, height;
  // Width and height go through local optionals because WindowOptions holds them as plain numbers
  // with defaults. The minimums are already optional there and are filled in place.
  for (auto [key, size] : {std::pair{"width", &width},
                           {"height", &height},
                           {"minWidth", &options.minWidth},
                           {"minHeight", &options.minHeight}}) {
    in.optional(key, *size);
    in.check(!*size || (**size >= 0 && **size <= 100000), key, "expected a size from 0 to 100000");
    // The value is replaced after its check, so the check sees what the page sent and not the
    // clamped number.
    if (*size) *size = clampedExtent(**size);
  }
  in.optional("x", options.x).optional("y", options.y);
  for (std::optional<double>* coordinate : {&options.x, &options.y}) {
    if (*coordinate) *coordinate = clampedCoordinate(**coordinate);
  }
  std::optional<std::string> background;
  in.optional("transparent", options.transparent)
      .optional("decorations", options.decorations)
      .optional("shadow", options.shadow)
      .optional("alwaysOnTop", options.alwaysOnTop)
      .optional("skipTaskbar", options.skipTaskbar)
      .optional("contentProtected", options.contentProtected)
      .optional("resizable", options.resizable)
      .optional("backgroundColor", background)
      .optional("visible", options.visible)
      .optional("focus", options.focus);
  in.check(options.url.starts_with("/"), "url", "expected a path of the application's own pages");
  // A size that was left out keeps the default of 800 by 600.
  if (width) options.width = *width;
  if (height) options.height = *height;
  // An empty colour counts as none. The text isn't parsed here, so a malformed colour passes
  // through.
  if (background && !background->empty()) options.backgroundColor = background;
  return in.result(options);
}

}  // namespace quillory::windows
