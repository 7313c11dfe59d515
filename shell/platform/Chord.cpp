#include "platform/Chord.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace quillory::platform {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Key codes other than letters, digits, numpad digits and function keys.
constexpr auto kNamedKeys = std::to_array<std::string_view>({
    "Space",          "Enter",          "Tab",
    "Escape",         "Backspace",      "Delete",
    "Insert",         "Home",           "End",
    "PageUp",         "PageDown",       "ArrowUp",
    "ArrowDown",      "ArrowLeft",      "ArrowRight",
    "Minus",          "Equal",          "BracketLeft",
    "BracketRight",   "Backslash",      "Semicolon",
    "Quote",          "Backquote",      "Comma",
    "Period",         "Slash",          "NumpadAdd",
    "NumpadSubtract", "NumpadMultiply", "NumpadDivide",
    "NumpadDecimal",  "NumpadEnter",    "PrintScreen",
    "Pause",          "ScrollLock",
});

/// "KeyA".."KeyZ", "Digit0".."Digit9", "Numpad0".."Numpad9", "F1".."F24" in canonical form.
std::string patterned(const std::string& low) {
  const auto tail = [&](std::string_view prefix) -> std::string {
    return low.starts_with(prefix) ? low.substr(prefix.size()) : std::string();
  };
  if (const auto letter = tail("key"); letter.size() == 1 && std::isalpha(letter[0])) {
    return "Key" + std::string(1, static_cast<char>(std::toupper(letter[0])));
  }
  if (const auto digit = tail("digit"); digit.size() == 1 && std::isdigit(digit[0])) {
    return "Digit" + digit;
  }
  if (const auto digit = tail("numpad"); digit.size() == 1 && std::isdigit(digit[0])) {
    return "Numpad" + digit;
  }
  if (const auto number = tail("f");
      !number.empty() && number.size() <= 2 &&
      std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(c); }) &&
      number[0] != '0') {
    const int n = std::stoi(number);
    if (n >= 1 && n <= 24) return "F" + number;
  }
  return {};
}

struct ModifierName {
  std::string_view name;
  std::uint8_t bit;  // 0 for "CommandOrControl", resolved per platform
};

constexpr auto kModifiers = std::to_array<ModifierName>({
    {"commandorcontrol", 0},
    {"cmdorctrl", 0},
    {"control", kControl},
    {"ctrl", kControl},
    {"alt", kAlt},
    {"option", kAlt},
    {"shift", kShift},
    {"command", kSuper},
    {"cmd", kSuper},
    {"super", kSuper},
    {"meta", kSuper},
});

}  // namespace

Expected<std::string> canonicalKeyCode(std::string_view code) {
  const std::string low = lower(code);
  if (auto key = patterned(low); !key.empty()) return key;
  for (const auto named : kNamedKeys) {
    if (lower(named) == low) return std::string(named);
  }
  return fail("unknown key `" + std::string(code) + "`");
}

Expected<Chord> parseChord(std::string_view text, CommandOrControl commandOrControl) {
  const std::string whole(text);
  if (text.empty()) return fail("empty shortcut");
  if (text.size() > 128) return fail("shortcut too long");
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  if (std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p.empty(); })) {
    return fail("empty part in shortcut `" + whole + "`");
  }

  Chord chord;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    const std::string low = lower(part);
    const auto modifier = std::find_if(kModifiers.begin(), kModifiers.end(),
                                       [&](const ModifierName& m) { return m.name == low; });
    if (modifier != kModifiers.end()) {
      if (last) return fail("shortcut `" + whole + "` has no key");
      std::uint8_t bit = modifier->bit;
      if (bit == 0) bit = commandOrControl == CommandOrControl::kCommand ? kSuper : kControl;
      if ((chord.modifiers & bit) != 0) {
        return fail("modifier `" + std::string(part) + "` repeated in shortcut `" + whole + "`");
      }
      chord.modifiers = static_cast<std::uint8_t>(chord.modifiers | bit);
      continue;
    }
    if (!last) {
      return fail("unknown modifier `" + std::string(part) + "` in shortcut `" + whole + "`");
    }
    auto key = canonicalKeyCode(part);
    if (!key) return fail(key.error() + " in shortcut `" + whole + "`");
    chord.key = *key;
  }
  return chord;
}

std::string Chord::canonical() const {
  std::string out;
  if ((modifiers & kControl) != 0) out += "Ctrl+";
  if ((modifiers & kAlt) != 0) out += "Alt+";
  if ((modifiers & kShift) != 0) out += "Shift+";
  if ((modifiers & kSuper) != 0) out += "Super+";
  return out + key;
}

}  // namespace quillory::platform
