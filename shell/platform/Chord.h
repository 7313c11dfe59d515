#pragma once
// Key chords as the interface names them: modifier names and one key joined by "+", the key
// named by its UI Events `code` value ("CommandOrControl+Alt+KeyA", "Ctrl+Alt+Cmd+ArrowUp").
// Pure: no windowing system here, so the rules are tested without a display.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Expected.h"

namespace quillory::platform {

/// Modifier keys, as bits.
enum Modifier : std::uint8_t {
  kControl = 1U << 0U,
  kAlt = 1U << 1U,  // ⌥ Option on macOS
  kShift = 1U << 2U,
  kSuper = 1U << 3U,  // ⌘ Command on macOS, the Super (Windows) key elsewhere
};

struct Chord {
  std::uint8_t modifiers = 0;
  std::string key;  // a UI Events `code` value, in its canonical spelling ("KeyA", "F1")

  /// The same chord whatever spelling named it: "Ctrl+Alt+Super+KeyU".
  [[nodiscard]] std::string canonical() const;
  friend bool operator==(const Chord&, const Chord&) = default;
};

/// What "CommandOrControl" / "CmdOrCtrl" stands for: ⌘ on macOS, Ctrl elsewhere.
enum class CommandOrControl { kControl, kCommand };

/// Reads a chord. Modifier names (any letter case): "CommandOrControl"/"CmdOrCtrl",
/// "Control"/"Ctrl", "Alt"/"Option", "Shift", "Command"/"Cmd"/"Super"/"Meta". Exactly one key,
/// last; a key this shell knows no key for, a repeated modifier, or an empty part is an error.
Expected<Chord> parseChord(std::string_view text, CommandOrControl commandOrControl);

/// Whether `code` is a UI Events key code this shell can bind, and its canonical spelling.
Expected<std::string> canonicalKeyCode(std::string_view code);

}  // namespace quillory::platform
