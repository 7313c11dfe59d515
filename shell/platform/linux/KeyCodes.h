#pragma once
// UI Events key codes → X keysyms: the key an X keyboard map has to offer for a chord's key.
// Pure, so tested without a display.
#include <cstdint>
#include <string_view>

namespace quillory::platform::x11 {

/// The keysym of a canonical key code ("KeyA" → XK_a), or 0 when there is none.
std::uint32_t keysymForCode(std::string_view code);

}  // namespace quillory::platform::x11
