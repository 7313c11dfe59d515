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

/// Reads creation options; errors use the bridge's argument error for `command`.
Expected<WindowOptions> parseWindowOptions(const std::string& command, const bridge::Json& object);

/// A label may be used for a window: 1 to 64 of [A-Za-z0-9_-/:].
bool isValidLabel(const std::string& label);

}  // namespace quillory::windows
