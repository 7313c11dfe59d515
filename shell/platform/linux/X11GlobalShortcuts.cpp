/*
 * Provides system-wide shortcuts by grabbing keys on the X root window. grab translates a chord
 * into a keycode and a modifier mask, reserves it with the server and installs a native event
 * filter on Qt's application. The filter matches incoming key events against the table of grabs
 * and reports presses and releases to the handler. The modifier masks read at the latest grab are
 * kept in masks_, which lockVariants and the filter depend on.
 */
#include "platform/linux/X11GlobalShortcuts.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <cstdlib>
#include <memory>

#include "platform/linux/KeyCodes.h"
#include "platform/linux/X11.h"

// Xlib last: its macros (None, Bool, Status) clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace quillory::platform {

Q_LOGGING_CATEGORY(lcShortcuts, "quillory.shortcuts")

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::create(Handler handler) {
  return std::make_unique<X11GlobalShortcuts>(std::move(handler));
}

namespace {

using x11::connection;
using x11::Reply;
using x11::rootWindow;

/// The keyboard map: keysyms per keycode from the server's minimum keycode on.
struct KeyboardMap {
  // The list is flat, with perKeycode entries for each keycode: with first 8 and perKeycode 7,
  // keycode 24 starts at index (24 - 8) * 7 = 112.
  std::uint8_t first = 0;
  std::uint8_t perKeycode = 0;
  std::vector<xcb_keysym_t> keysyms;

  // Looks at each column of the key, so a keysym that needs Shift or another layout group is found
  // too.
  [[nodiscard]] bool keycodeHas(std::uint8_t keycode, xcb_keysym_t keysym) const {
    if (keycode < first || perKeycode == 0) return false;
    const std::size_t base = static_cast<std::size_t>(keycode - first) * perKeycode;
    for (std::size_t i = 0; i < perKeycode && base + i < keysyms.size(); ++i) {
      if (keysyms[base + i] == keysym) return true;
    }
    return false;
  }
};

KeyboardMap keyboardMap(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  KeyboardMap map;
  map.first = setup->min_keycode;
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
  // The empty map has perKeycode 0, so keycodeHas answers false for each key.
  if (!reply) return map;
  map.perKeycode = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  map.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  return map;
}

// Leaves out Caps Lock and the mouse button bits, which also appear in an event's state and must
// not keep a chord from matching.
constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                        XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                        XCB_MOD_MASK_5;

}  // namespace

X11GlobalShortcuts::X11GlobalShortcuts(Handler handler) : handler_(std::move(handler)) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Qt's offscreen platform answers the X11 interface without a display.
  if (x11 && x11->display()) {
    // A held chord then gives presses without releases in between, which are dropped below;
    // without it, key repeat would look like a stream of separate presses.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x11->display(), True, &supported);
    if (!supported) qCInfo(lcShortcuts) << "the X server has no detectable key repeat";
  }
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  releaseAll();
  if (filtering_ && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

// Which of Mod1 to Mod5 carries Alt, Super or Num Lock depends on the keyboard setup, so it is
// looked up by keysym. Without a connection or reply the customary places are used: Mod1, Mod4 and
// Mod2.
X11GlobalShortcuts::Masks X11GlobalShortcuts::modifierMasks() const {
  Masks masks{XCB_MOD_MASK_1, XCB_MOD_MASK_4, XCB_MOD_MASK_2};
  xcb_connection_t* c = connection();
  if (!c) return masks;
  const KeyboardMap map = keyboardMap(c);
  Reply<xcb_get_modifier_mapping_reply_t> reply(
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
  if (!reply) return masks;
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int per = reply->keycodes_per_modifier;
  // Modifier rows 3..7 are Mod1..Mod5; the first row holding one of the keysyms names the mask.
  const auto find = [&](std::initializer_list<xcb_keysym_t> wanted, std::uint16_t fallback) {
    for (int row = 3; row < 8; ++row) {
      for (int i = 0; i < per; ++i) {
        // The reply holds eight rows of per keycodes each, and 0 marks an unused place. Row 6
        // gives 1 << 6 = 64, the bit of Mod4.
        const xcb_keycode_t keycode = keycodes[row * per + i];
        if (keycode == 0) continue;
        for (const xcb_keysym_t keysym : wanted) {
          if (map.keycodeHas(keycode, keysym)) return static_cast<std::uint16_t>(1U << row);
        }
      }
    }
    return fallback;
  };
  masks.alt = find({XK_Alt_L, XK_Alt_R, XK_Meta_L}, XCB_MOD_MASK_1);
  masks.super = find({XK_Super_L, XK_Super_R}, XCB_MOD_MASK_4);
  masks.numLock = find({XK_Num_Lock}, XCB_MOD_MASK_2);
  return masks;
}

std::vector<std::uint8_t> X11GlobalShortcuts::keycodesFor(std::uint32_t keysym) const {
  std::vector<std::uint8_t> found;
  xcb_connection_t* c = connection();
  if (!c || keysym == 0) return found;
  const KeyboardMap map = keyboardMap(c);
  // The counter is wider than a keycode on purpose: an 8-bit one would wrap from 255 to 0 and the
  // loop would not end.
  for (unsigned keycode = map.first; keycode <= 255; ++keycode) {
    if (map.keycodeHas(static_cast<std::uint8_t>(keycode), keysym))
      found.push_back(static_cast<std::uint8_t>(keycode));
  }
  return found;
}

// A key grab matches the modifier state exactly, so a chord has to be grabbed once for each
// combination of Caps Lock and Num Lock. With Num Lock on Mod2, Control (4) becomes 4, 6, 20 and
// 22.
std::vector<std::uint16_t> X11GlobalShortcuts::lockVariants() const {
  const std::uint16_t numLock = masks_.numLock;
  return {0, XCB_MOD_MASK_LOCK, numLock, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
}

// Takes effect as a whole or not at all: the id enters grabs_ only after the server has accepted
// each lock variant. An id already in use, a missing key or a refused grab comes back as an error.
Expected<bool> X11GlobalShortcuts::grab(std::uint64_t id, const Chord& chord) {
  xcb_connection_t* c = connection();
  if (!c) return fail("global shortcuts need an X11 display");
  if (grabs_.contains(id)) return fail("already registered");
  const std::vector<std::uint8_t> keycodes = keycodesFor(x11::keysymForCode(chord.key));
  if (keycodes.empty()) return fail("the keyboard has no key for " + chord.key);

  // Read again for every new chord, in case the keyboard map changed.
  masks_ = modifierMasks();
  const Masks& masks = masks_;
  Grab grab;
  // Several keys can carry the same keysym; only the one with the lowest keycode is grabbed.
  grab.keycode = keycodes.front();
  if ((chord.modifiers & kControl) != 0) grab.mask |= XCB_MOD_MASK_CONTROL;
  if ((chord.modifiers & kShift) != 0) grab.mask |= XCB_MOD_MASK_SHIFT;
  if ((chord.modifiers & kAlt) != 0) grab.mask |= masks.alt;
  if ((chord.modifiers & kSuper) != 0) grab.mask |= masks.super;

  const xcb_window_t root = rootWindow(c);
  std::vector<std::uint16_t> taken;
  for (const std::uint16_t lock : lockVariants()) {
    const auto mask = static_cast<std::uint16_t>(grab.mask | lock);
    // Key events go to our own windows as usual when they have the focus, else to the root.
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, root, mask, grab.keycode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Waits for the server's verdict on this one grab, so a conflict is known before the next
    // variant is tried.
    Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    if (error) {
      // Undoes the variants already accepted: if the third is refused, the first two are given
      // back. Otherwise they would keep the key from other applications with no entry in grabs_ to
      // release them.
      for (const std::uint16_t done : taken) xcb_ungrab_key(c, grab.keycode, root, done);
      xcb_flush(c);
      // The server answers with an access error when another client already holds this key with
      // these modifiers.
      if (error->error_code == XCB_ACCESS) return fail("held by another application");
      return fail("the X server refused the key grab (error " + std::to_string(error->error_code) +
                  ")");
    }
    taken.push_back(mask);
  }
  grabs_[id] = grab;
  // Installed with the first grab and kept until destruction; while grabs_ is empty the filter
  // returns at once.
  if (!filtering_) {
    qGuiApp->installNativeEventFilter(this);
    filtering_ = true;
  }
  return true;
}

// Builds its masks the same way as grab, from the chord's own mask and lockVariants.
void X11GlobalShortcuts::ungrab(const Grab& grab) const {
  xcb_connection_t* c = connection();
  if (!c) return;
  const xcb_window_t root = rootWindow(c);
  for (const std::uint16_t lock : lockVariants()) {
    xcb_ungrab_key(c, grab.keycode, root, static_cast<std::uint16_t>(grab.mask | lock));
  }
  xcb_flush(c);
}

// An unknown id is ignored. If the chord is held down at this moment, no released notice follows,
// because its entry is gone.
void X11GlobalShortcuts::release(std::uint64_t id) {
  const auto it = grabs_.find(id);
  if (it == grabs_.end()) return;
  ungrab(it->second);
  grabs_.erase(it);
}

void X11GlobalShortcuts::releaseAll() {
  // The table is cleared after the loop, since ungrab needs each entry's keycode and mask.
  for (const auto& [id, grab] : grabs_) ungrab(grab);
  grabs_.clear();
}

bool X11GlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message,
                                           qintptr* /*result*/) {
  if (eventType != "xcb_generic_event_t" || grabs_.empty()) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks events that another client sent, so it is removed before comparing
  // types.
  const std::uint8_t type = event->response_type & 0x7FU;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  // Press and release events have the same layout, so one type serves for both.
  const auto* key = static_cast<const xcb_key_press_event_t*>(message);
  // Removes the lock keys, so that the rest can be compared with grab.mask: Control and Shift with
  // both locks on give 23, without Caps Lock 21, and without Num Lock on Mod2 5.
  const auto state = static_cast<std::uint16_t>(key->state & kModifierBits & ~masks_.numLock);

  // Collected first: the handler may register or release chords.
  std::vector<std::pair<std::uint64_t, GlobalShortcuts::State>> notices;
  for (auto& [id, grab] : grabs_) {
    if (grab.keycode != key->detail) continue;
    if (type == XCB_KEY_PRESS) {
      // The comparison is exact, so a further modifier held down makes it a different chord. This
      // is needed because key presses in our own windows pass through here too.
      if (grab.mask != state || grab.pressed) continue;  // another chord, or key repeat
      grab.pressed = true;
      notices.emplace_back(id, GlobalShortcuts::State::kPressed);
    } else if (grab.pressed) {
      // The modifiers may already be up: a release ends whatever press this key began.
      grab.pressed = false;
      notices.emplace_back(id, GlobalShortcuts::State::kReleased);
    }
  }
  for (const auto& [id, state] : notices) handler_(id, state);
  // Not consumed: our own focused windows still see the keys as ordinary key events.
  return false;
}

}  // namespace quillory::platform
