#pragma once
// Options for a new application window, as a page asks for it.
#include <optional>
#include <string>

#include "bridge/Args.h"
#include "core/Expected.h"

namespace quillory::windows {

struct WindowOptions {
  std::string label;
  std::string url = "/desktop";  // a path of the application's own site
  std::string title = "Quillory";
  double width = 800;
  double height = 600;
  std::optional<double> minWidth, minHeight;
  std::optional<double> x, y;  // logical pixels; unset → centred
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
  bool contentProtected = true;
  bool resizable = true;
  std::optional<std::string> backgroundColor;  // "#rrggbb" or "#rrggbbaa"
  bool visible = true;
  bool focus = true;
};

/// Window sizes and positions, in logical pixels, are brought within these limits: a page asking
/// for a 100000-pixel window would otherwise make the web view allocate gigabytes.
inline constexpr int kMaxWindowExtent = 16384;
inline constexpr int kMaxWindowCoordinate = 16384;  // either side of the origin

/// `width` and `height` for `window.set_size` and `window.set_min_size`: numbers from 0 to
/// 100000, clamped to kMaxWindowExtent.
struct SizeArgs {
  int width = 0;
  int height = 0;
  static Expected<SizeArgs> read(const bridge::Args& args);
};

/// `window.set_min_size`: no size at all lifts the minimum.
struct MinSizeArgs {
  SizeArgs size;
  static Expected<MinSizeArgs> read(const bridge::Args& args);
};

/// `x` and `y` for `window.set_position`: any numbers, clamped to ±kMaxWindowCoordinate.
struct PositionArgs {
  int x = 0;
  int y = 0;
  static Expected<PositionArgs> read(const bridge::Args& args);
};

/// Reads creation options; errors use the bridge's argument error for `command`.
Expected<WindowOptions> parseWindowOptions(const std::string& command, const bridge::Json& object);

/// A label may be used for a window: 1 to 64 of [A-Za-z0-9_-/:].
bool isValidLabel(const std::string& label);

}  // namespace quillory::windows
