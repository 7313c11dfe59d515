#pragma once
// The global shortcut service's platform part: system-wide key chords that reach the
// application while another application has the focus.
//
// Backends:
// - Linux/X11 (platform/linux/X11GlobalShortcuts): a passive key grab (xcb_grab_key) on the
//   root window for the chord, once for every combination of Caps Lock and Num Lock, so the
//   chord works with either on. Presses and releases come from the X event stream. A grab
//   refused with BadAccess means another client holds the chord: the chord fails. The X server
//   drops a client's grabs when its connection closes, so a crashed process leaves none.
// - macOS (later): Carbon's RegisterEventHotKey on the application event target, which reports
//   kEventHotKeyPressed and kEventHotKeyReleased and fails with eventHotKeyExistsErr when
//   another application registered the same chord. CommandOrControl is ⌘ there.
//
// Threads: every method runs on the main thread, and the handler is called there.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/Expected.h"
#include "platform/Chord.h"

namespace quillory::platform {

class GlobalShortcuts {
 public:
  enum class State { kPressed, kReleased };
  using Handler = std::function<void(std::uint64_t id, State state)>;

  virtual ~GlobalShortcuts() = default;

  /// The backend for this platform; `handler` hears every press and release of a grabbed chord.
  /// A held key gives one press and, when let go, one release (auto-repeat is not reported).
  static std::unique_ptr<GlobalShortcuts> create(Handler handler);

  /// What "CommandOrControl" means on this platform.
  [[nodiscard]] virtual CommandOrControl commandOrControl() const = 0;

  /// Takes `chord` system-wide under `id`. Fails when the platform cannot take chords, when the
  /// keyboard has no key for it, or when another application holds it.
  virtual Expected<bool> grab(std::uint64_t id, const Chord& chord) = 0;

  /// Gives the chord taken under `id` back; nothing when there is none.
  virtual void release(std::uint64_t id) = 0;

  /// Gives every chord back.
  virtual void releaseAll() = 0;
};

}  // namespace quillory::platform
