#pragma once
// Small helpers over the X server connection Qt already holds.
#include <cstdint>
#include <string_view>
#include <vector>

class QWindow;

namespace quillory::platform::x11 {

/// Whether the application runs on an X server (and not, say, offscreen).
bool available();

/// Whether an EWMH window manager is running (it then owns _NET_WM_STATE of mapped windows).
bool windowManagerRunning();

std::uint32_t atom(std::string_view name);

/// Adds or removes states in the window's _NET_WM_STATE: through the window manager when the
/// window is mapped and one runs, otherwise on the property directly.
void setNetWmState(QWindow& window, bool on, std::uint32_t first, std::uint32_t second = 0);

/// The window's current _NET_WM_STATE atoms.
std::vector<std::uint32_t> netWmState(QWindow& window);

}  // namespace quillory::platform::x11
