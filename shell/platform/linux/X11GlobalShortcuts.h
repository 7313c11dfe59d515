#pragma once
// Global chords on X11: passive key grabs on the root window (see platform/GlobalShortcuts.h).
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/GlobalShortcuts.h"

namespace quillory::platform {

class X11GlobalShortcuts final : public GlobalShortcuts, public QAbstractNativeEventFilter {
 public:
  explicit X11GlobalShortcuts(Handler handler);
  ~X11GlobalShortcuts() override;
  X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
  X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

  [[nodiscard]] CommandOrControl commandOrControl() const override {
    return CommandOrControl::kControl;
  }
  Expected<bool> grab(std::uint64_t id, const Chord& chord) override;
  void release(std::uint64_t id) override;
  void releaseAll() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  struct Grab {
    std::uint8_t keycode = 0;
    std::uint16_t mask = 0;  // X modifier mask, without Caps Lock and Num Lock
    bool pressed = false;
  };
  struct Masks {
    std::uint16_t alt, super, numLock;
  };

  [[nodiscard]] Masks modifierMasks() const;
  [[nodiscard]] std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym) const;
  [[nodiscard]] std::vector<std::uint16_t> lockVariants() const;
  void ungrab(const Grab& grab) const;

  Handler handler_;
  std::map<std::uint64_t, Grab> grabs_;
  Masks masks_{0x08, 0x40, 0x10};  // Mod1, Mod4, Mod2 until the keyboard map is read
  bool filtering_ = false;
};

}  // namespace quillory::platform
