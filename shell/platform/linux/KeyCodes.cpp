/*
 * Turns a key code name into an X keysym by trying the computed families first (letters, digits,
 * keypad digits, function keys) and searching a constant table last. The families test the length
 * along with the prefix, so a name such as "NumpadAdd" falls through to the table. Matching is
 * case-sensitive and no state is kept between calls.
 */
#include "platform/linux/KeyCodes.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace quillory::platform::x11 {

namespace {

constexpr auto kNamed = std::to_array<std::pair<std::string_view, std::uint32_t>>({
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Backquote", XK_grave},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"PrintScreen", XK_Print},
    {"Pause", XK_Pause},
    {"ScrollLock", XK_Scroll_Lock},
});

}  // namespace

std::uint32_t keysymForCode(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    // Letter keysyms are consecutive, and the unshifted one is used: "KeyC" gives XK_a + 2, which
    // is XK_c.
    return XK_a + static_cast<std::uint32_t>(code[3] - 'A');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return XK_0 + static_cast<std::uint32_t>(code[5] - '0');
  }
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    // The keypad's digit keysyms exist only with Num Lock on; the keys are found by these.
    constexpr std::array<std::uint32_t, 10> kKeypad = {
        XK_KP_Insert, XK_KP_End,   XK_KP_Down, XK_KP_Next, XK_KP_Left,
        XK_KP_Begin,  XK_KP_Right, XK_KP_Home, XK_KP_Up,   XK_KP_Prior};
    // The digit is the index, so the array's order matters: "Numpad7" gives XK_KP_Home.
    return kKeypad[static_cast<std::size_t>(code[6] - '0')];
  }
  // No name in the table starts with F, so a failed parse can answer 0 at once. "F12" builds n =
  // 1, then 12, and gives XK_F1 + 11; "F0" and "F25" are out of range and give 0.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (const char c : code.substr(1)) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return XK_F1 + static_cast<std::uint32_t>(n - 1);
    return 0;
  }
  for (const auto& [name, keysym] : kNamed) {
    if (name == code) return keysym;
  }
  return 0;
}

}  // namespace quillory::platform::x11
