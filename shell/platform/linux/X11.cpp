/*
 * Reads and changes window state through the X connection that Qt owns. Most queries here send a
 * request and wait for its reply, so each costs a round trip, and a missing connection or reply
 * turns into a plain default. The two sync functions compare the window's properties with what is
 * wanted, then either ask the window manager by message or write the property themselves. They
 * share a table of recent requests, and the atom cache is shared too; neither has a lock, so
 * callers must stay on one thread.
 */
#include "platform/linux/X11.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include <xcb/xcb.h>
// Last: Xlib's macros (Status, Bool, None) clash with later declarations.
#include <X11/Xlib.h>

namespace quillory::platform::x11 {

// Qt owns the connection, so callers must not disconnect it.
xcb_connection_t* connection() {
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    return x11->connection();
  }
  return nullptr;
}

// Takes the first screen of the setup data; c must not be null.
xcb_window_t rootWindow(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

namespace {

// A window that is mapped inside an unmapped parent counts as mapped. A failed query counts as
// unmapped, which sends the sync functions down the path that writes the property directly.
bool isMapped(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

}  // namespace

bool available() { return connection() != nullptr; }

bool bypassesWindowManager(const QWindow& window) {
  return window.flags().testFlag(Qt::X11BypassWindowManagerHint);
}

// Blocks the calling thread, polling every 5 ms for about 500 ms. Without an X connection there is
// nothing to wait for, so it answers true.
bool waitUntilUnmanaged(QWindow& window) {
  xcb_connection_t* c = connection();
  if (!c) return true;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  do {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, atom("WM_STATE"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
    // No tree means that the window no longer exists, which also counts as let go. Otherwise both
    // signs are needed: the parent is the root again, and WM_STATE is gone, which the server
    // reports as type None.
    if (!tree || (tree->parent == tree->root && (!state || state->type == XCB_NONE))) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

void watchRootStacking() {
  xcb_connection_t* c = connection();
  if (!c) return;
  const xcb_window_t root = rootWindow(c);
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
  if (!attributes) return;
  // Setting the event mask replaces all of this client's earlier choices on the root, so the
  // present mask is read and extended. Writing the new bit alone would cut off events Qt relies
  // on.
  const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  if (mask == attributes->your_event_mask) return;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
}

std::string displayName() {
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (Display* display = x11->display()) return XDisplayString(display);
  }
  return {};
}

// Only the first lookup of a name asks the server. Zero means no connection or a failed request,
// and the sync functions skip a property or state whose atom is zero.
std::uint32_t atom(std::string_view name) {
  static std::unordered_map<std::string, std::uint32_t> cache;
  const std::string key(name);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  xcb_connection_t* c = connection();
  if (!c) return 0;
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(key.size()), key.data()), nullptr));
  const std::uint32_t value = reply ? reply->atom : 0;
  cache.emplace(key, value);
  return value;
}

bool windowManagerRunning() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, rootWindow(c), atom("_NET_SUPPORTING_WM_CHECK"),
                                              XCB_ATOM_WINDOW, 0, 1),
                             nullptr));
  // One window id takes 4 bytes, so a shorter or absent value means that no window manager has
  // announced itself.
  return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

bool compositorRunning() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  Reply<xcb_get_selection_owner_reply_t> reply(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("_NET_WM_CM_S0")), nullptr));
  return reply && reply->owner != XCB_NONE;
}

std::vector<std::uint32_t> netWmState(QWindow& window) {
  xcb_connection_t* c = connection();
  if (!c) return {};
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, static_cast<xcb_window_t>(window.winId()),
                                              atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024),
                             nullptr));
  // A window without the property reports type None, which gives an empty list like a failed
  // query.
  if (!reply || reply->type != XCB_ATOM_ATOM) return {};
  const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
  // The atoms lie inside the reply, so they are copied out before it is freed.
  return {atoms, atoms + count};
}

namespace {

/// Changes sent to the window manager and not yet seen applied, so that a quick repeat does not
/// send them again. An entry older than this is sent again: the window manager ignored it or
/// something else changed the state meanwhile.
constexpr auto kPendingFor = std::chrono::milliseconds(500);
using Clock = std::chrono::steady_clock;
// Maps a window and an atom to the value last requested and when. For states the atom is the state
// itself and the value 1 or 0; for desktops it is the property and the desktop number.
std::map<std::pair<xcb_window_t, std::uint32_t>, std::pair<std::uint32_t, Clock::time_point>>
    pendingChanges;

/// Whether `value` for `property` on `window` was sent recently; records it when not.
bool alreadyPending(xcb_window_t window, std::uint32_t property, std::uint32_t value) {
  // A false answer has already recorded the change, so the caller must go on to send it. After a
  // request at 0 ms, the same value at 200 ms is pending and at 600 ms is sent again, while the
  // opposite value goes out at once.
  const auto now = Clock::now();
  auto [it, inserted] = pendingChanges.try_emplace({window, property}, value, now);
  if (!inserted) {
    if (it->second.first == value && now - it->second.second < kPendingFor) return true;
    it->second = {value, now};
  }
  return false;
}

// Called once the wanted state is seen or written. A leftover entry would hold back a repeat of
// the same request for up to 500 ms, even if the state had changed in between.
void settled(xcb_window_t window, std::uint32_t property) {
  pendingChanges.erase({window, property});
}

// The message goes to the root window, where the window manager listens through the two
// substructure masks; event.window names the window meant. The default d3 of 1 marks a request
// from a normal application in _NET_WM_STATE messages.
void sendToWindowManager(xcb_connection_t* c, xcb_window_t window, std::uint32_t type,
                         std::uint32_t d0, std::uint32_t d1, std::uint32_t d2 = 0,
                         std::uint32_t d3 = 1) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = d0;
  event.data.data32[1] = d1;
  event.data.data32[2] = d2;
  event.data.data32[3] = d3;
  xcb_send_event(c, 0, rootWindow(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// Empty when the property is missing, has another type or holds less than one 32-bit value, so
// that callers can tell "not set" from 0.
std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window,
                                      std::uint32_t property) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
  if (!reply || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply.get()) < 4)
    return std::nullopt;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

bool syncNetWmState(QWindow& window, const std::vector<WantedState>& wanted) {
  xcb_connection_t* c = connection();
  if (!c) return false;
  const auto id = static_cast<xcb_window_t>(window.winId());
  std::vector<std::uint32_t> states = netWmState(window);
  std::vector<std::uint32_t> add, remove;
  for (const WantedState& want : wanted) {
    if (want.atom == 0) continue;
    const bool present = std::find(states.begin(), states.end(), want.atom) != states.end();
    // The server already shows what is wanted, so an earlier request has been fulfilled.
    if (present == want.on) {
      settled(id, want.atom);
      continue;
    }
    if (alreadyPending(id, want.atom, want.on ? 1 : 0)) continue;
    (want.on ? add : remove).push_back(want.atom);
  }
  if (add.empty() && remove.empty()) return false;

  // For a mapped, managed window the property belongs to the window manager, so the change has to
  // be requested and not written.
  if (isMapped(c, id) && !bypassesWindowManager(window) && windowManagerRunning()) {
    // Two states per message, as the window manager protocol allows.
    for (const auto& [action, list] : {std::pair{1U, &add}, std::pair{0U, &remove}}) {
      // Three atoms to add make two messages: the first two together, then the third with 0 as its
      // empty second place.
      for (std::size_t i = 0; i < list->size(); i += 2) {
        sendToWindowManager(c, id, atom("_NET_WM_STATE"), action, (*list)[i],
                            i + 1 < list->size() ? (*list)[i + 1] : 0);
      }
    }
  } else {
    // Not managed (yet, or at all): the window manager reads the property when it maps the
    // window; for a window it never manages the property still tells pagers and compositors.
    for (const std::uint32_t a : add) states.push_back(a);
    // The whole list is replaced below, so states that nobody asked to change must stay in it.
    for (const std::uint32_t a : remove) std::erase(states, a);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    // A direct write takes effect without anyone's consent, so nothing is left pending.
    for (const std::uint32_t a : add) settled(id, a);
    for (const std::uint32_t a : remove) settled(id, a);
  }
  // xcb only buffers requests; without the flush they could sit there until something else sends
  // them.
  xcb_flush(c);
  return true;
}

bool syncAllDesktops(QWindow& window, bool all) {
  constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
  xcb_connection_t* c = connection();
  if (!c) return false;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const std::uint32_t property = atom("_NET_WM_DESKTOP");
  if (property == 0) return false;
  const std::optional<std::uint32_t> current = cardinal(c, id, property);
  std::uint32_t target = kAllDesktops;
  if (!all) {
    // A window with no desktop set, or on one particular desktop, is left where it is; only one
    // shown on all desktops has to come back.
    if (current != kAllDesktops) {
      settled(id, property);
      return false;
    }
    // Comes back to the desktop in view, say 2, or to 0 when the window manager does not publish
    // one.
    target = cardinal(c, rootWindow(c), atom("_NET_CURRENT_DESKTOP")).value_or(0);
  } else if (current == kAllDesktops) {
    settled(id, property);
    return false;
  }
  // The target is part of the comparison, so a switch to another desktop in the meantime leads to
  // a new request.
  if (alreadyPending(id, property, target)) return false;
  if (isMapped(c, id) && !bypassesWindowManager(window) && windowManagerRunning()) {
    // This message carries the requester in its second value, so the 1 for a normal application
    // goes there and the default d3 is overridden with 0.
    sendToWindowManager(c, id, property, target, 1, 0, 0);
  } else {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_CARDINAL, 32, 1, &target);
    settled(id, property);
  }
  xcb_flush(c);
  return true;
}

}  // namespace quillory::platform::x11
