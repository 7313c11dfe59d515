#pragma once
// The global shortcut service as pages call it: "global_shortcut.register", "unregister",
// "unregister_all" and "is_registered". A chord belongs to the window that registered it; every
// press and release of it anywhere in the system reaches that window's page as the event
// "quillory://global-shortcut" {shortcut, state: "Pressed" | "Released"}, `shortcut` spelled as
// the page registered it. A window's chords are given back when the window goes away, and all
// chords when the service ends.
//
// Threads: main thread only.
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/Dispatcher.h"
#include "platform/Chord.h"

namespace quillory::platform {
class GlobalShortcuts;
}
namespace quillory::windows {
class WindowManager;
}

namespace quillory::process {

class ShortcutService : public QObject {
  Q_OBJECT

 public:
  explicit ShortcutService(windows::WindowManager& windows);
  ~ShortcutService() override;
  ShortcutService(const ShortcutService&) = delete;
  ShortcutService& operator=(const ShortcutService&) = delete;

  /// {"registered": [...], "failed": [{"shortcut", "error"}]}: each chord on its own.
  bridge::Json registerChords(std::uint64_t windowId, const std::vector<std::string>& chords);
  /// Gives back the chords named (in any spelling); malformed names are an error, after the
  /// others were given back.
  Expected<bridge::Json> unregisterChords(const std::vector<std::string>& chords);
  void unregisterAll();
  Expected<bool> isRegistered(const std::string& chord) const;

 private:
  struct Entry {
    std::uint64_t windowId;
    std::string text;       // as the page spelled it
    std::string canonical;  // the same for every spelling of the chord
  };

  void releaseWindow(std::uint64_t windowId);
  void release(std::uint64_t id);

  windows::WindowManager& windows_;
  std::unique_ptr<platform::GlobalShortcuts> backend_;
  std::map<std::uint64_t, Entry> entries_;
  std::map<std::uint64_t, bool> watchedWindows_;
  std::uint64_t nextId_ = 1;
};

/// Registers the four operations over a new service, which the caller keeps alive.
std::unique_ptr<ShortcutService> registerShortcutOperations(bridge::Dispatcher& dispatcher,
                                                            windows::WindowManager& windows);

}  // namespace quillory::process
