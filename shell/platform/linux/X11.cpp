#include "platform/linux/X11.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include <xcb/xcb.h>

namespace quillory::platform::x11 {

namespace {

xcb_connection_t* connection() {
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    return x11->connection();
  }
  return nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

bool isMapped(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

}  // namespace

bool available() { return connection() != nullptr; }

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
  return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

std::vector<std::uint32_t> netWmState(QWindow& window) {
  xcb_connection_t* c = connection();
  if (!c) return {};
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, static_cast<xcb_window_t>(window.winId()),
                                              atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024),
                             nullptr));
  if (!reply || reply->type != XCB_ATOM_ATOM) return {};
  const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
  return {atoms, atoms + count};
}

void setNetWmState(QWindow& window, bool on, std::uint32_t first, std::uint32_t second) {
  xcb_connection_t* c = connection();
  if (!c || first == 0) return;
  const auto id = static_cast<xcb_window_t>(window.winId());

  if (isMapped(c, id) && windowManagerRunning()) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom("_NET_WM_STATE");
    event.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    event.data.data32[1] = first;
    event.data.data32[2] = second;
    event.data.data32[3] = 1;  // source: an application
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  } else {
    std::vector<std::uint32_t> states = netWmState(window);
    for (const std::uint32_t state : {first, second}) {
      if (state == 0) continue;
      const auto it = std::find(states.begin(), states.end(), state);
      if (on && it == states.end()) states.push_back(state);
      if (!on && it != states.end()) states.erase(it);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
  }
  xcb_flush(c);
}

}  // namespace quillory::platform::x11
