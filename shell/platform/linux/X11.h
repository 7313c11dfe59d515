#pragma once
// Small helpers over the X server connection Qt already holds.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWindow;

namespace quillory::platform::x11 {

/// Qt's connection to the X server; null when the application does not run on one.
xcb_connection_t* connection();

xcb_window_t rootWindow(xcb_connection_t* c);

/// Owns a reply or error that xcb allocated.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

/// Whether the application runs on an X server (and not, say, offscreen).
bool available();

/// The name of the display Qt is connected to ("" when it is not on an X server).
std::string displayName();

/// Whether an EWMH window manager is running (it then owns _NET_WM_STATE of mapped windows).
bool windowManagerRunning();

/// Whether a compositing manager draws the screen (it owns the _NET_WM_CM_S0 selection). Without
/// one the server shows a translucent window's pixels as they are: what is clear shows black.
bool compositorRunning();

std::uint32_t atom(std::string_view name);

/// The window's current _NET_WM_STATE atoms.
std::vector<std::uint32_t> netWmState(QWindow& window);

/// One wanted _NET_WM_STATE atom: present or absent.
struct WantedState {
  std::uint32_t atom = 0;
  bool on = false;
};

/// Brings the window's _NET_WM_STATE to what is wanted, sending only what differs, and not
/// sending the same change again while the window manager has not applied it yet. Returns
/// whether anything was sent.
bool syncNetWmState(QWindow& window, const std::vector<WantedState>& wanted);

/// Whether the window is left out of the window manager's hands (override-redirect).
bool bypassesWindowManager(const QWindow& window);

/// Waits (a bounded time) until the window manager has let go of the unmapped window: back on
/// the root window, its WM_STATE removed. Answers whether it did.
bool waitUntilUnmanaged(QWindow& window);

/// Adds the stacking changes of every top-level window (substructure notifications on the root
/// window) to the events Qt's connection receives, keeping the events it already asked for.
void watchRootStacking();

/// On every workspace (_NET_WM_DESKTOP 0xFFFFFFFF), or back from there to the current one.
/// Sends nothing when the window is already where it should be. Returns whether it sent.
bool syncAllDesktops(QWindow& window, bool all);

}  // namespace quillory::platform::x11
