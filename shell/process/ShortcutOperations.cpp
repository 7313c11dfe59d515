/*
 * Lets pages register system-wide key chords and sends each press or release to the window that
 * registered the chord. The service pairs every grabbed chord's numeric id with an entry holding
 * the window, the page's own spelling and the canonical form. The platform backend knows only ids,
 * so its callback looks up the entry and then the window. Chords are compared by canonical form,
 * which makes different spellings of one chord equal. Entries and grabs have to change together,
 * on explicit release as well as when a window is destroyed.
 */
#include "process/ShortcutOperations.h"

#include <QLoggingCategory>

#include "bridge/ShellContract.h"
#include "platform/GlobalShortcuts.h"
#include "windows/WindowManager.h"

namespace quillory::process {

Q_LOGGING_CATEGORY(lcShortcutService, "quillory.shortcuts")

using bridge::Args;
using bridge::CallContext;
using bridge::Json;

ShortcutService::ShortcutService(windows::WindowManager& windows) : windows_(windows) {
  backend_ = platform::GlobalShortcuts::create([this](std::uint64_t id,
                                                      platform::GlobalShortcuts::State state) {
    // The id may have been released, or its window closed, by the time the event arrives; such
    // events are dropped.
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    windows::AppWindow* window = windows_.find(it->second.windowId);
    if (!window) return;
    // The page gets back the text it registered with, not the canonical form, so it can match the
    // event to its own string.
    window->host().deliver(
        std::string(contract::kGlobalShortcutEvent),
        {{"shortcut", it->second.text},
         {"state", state == platform::GlobalShortcuts::State::kPressed ? "Pressed" : "Released"}});
  });
}

ShortcutService::~ShortcutService() { unregisterAll(); }

// Handles each chord on its own: one failure is put in the failed list with its reason and the
// rest are still tried. A chord that appears twice in one request is registered once, and the
// second copy fails as already registered.
Json ShortcutService::registerChords(std::uint64_t windowId,
                                     const std::vector<std::string>& chords) {
  Json registered = Json::array();
  Json failed = Json::array();
  for (const std::string& text : chords) {
    const auto chord = platform::parseChord(text, backend_->commandOrControl());
    std::string error;
    if (!chord) {
      error = chord.error();
    } else {
      const std::string canonical = chord->canonical();
      // The check covers the entries of all windows, so a chord has one owner at a time.
      const bool taken = std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) {
        return entry.second.canonical == canonical;
      });
      if (taken) {
        error = "shortcut `" + text + "` is already registered";
      } else {
        // The id is used up even when the grab fails, so it is not given to a later chord.
        const std::uint64_t id = nextId_++;
        if (auto grabbed = backend_->grab(id, *chord); !grabbed) {
          error = "shortcut `" + text + "` is unavailable: " + grabbed.error();
        } else {
          entries_[id] = Entry{windowId, text, canonical};
          registered.push_back(text);
        }
      }
    }
    if (!error.empty()) {
      qCInfo(lcShortcutService) << "global shortcut not registered:" << error.c_str();
      failed.push_back({{"shortcut", text}, {"error", error}});
    }
  }
  // One connection per window is enough, however many times it registers chords.
  if (!registered.empty() && !watchedWindows_.contains(windowId)) {
    if (windows::AppWindow* window = windows_.find(windowId)) {
      watchedWindows_[windowId] = true;
      // Captures the id rather than the window pointer, because destroyed is emitted when the
      // AppWindow part of the object is already gone. Passing this as context drops the connection
      // if the service goes first.
      connect(window, &QObject::destroyed, this, [this, windowId] {
        watchedWindows_.erase(windowId);
        releaseWindow(windowId);
      });
    }
  }
  return {{"registered", registered}, {"failed", failed}};
}

// Malformed chords don't stop the others from being released; their errors are joined with "; "
// and returned at the end. A well-formed chord that isn't registered is ignored, and a match is
// released whichever window registered it.
Expected<Json> ShortcutService::unregisterChords(const std::vector<std::string>& chords) {
  std::string malformed;
  for (const std::string& text : chords) {
    const auto chord = platform::parseChord(text, backend_->commandOrControl());
    if (!chord) {
      malformed += (malformed.empty() ? "" : "; ") + chord.error();
      continue;
    }
    const std::string canonical = chord->canonical();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.canonical == canonical) {
        release(it->first);
        // release has erased the entry, so the iterator must not be advanced. No second match can
        // exist, since registration refuses a canonical form already taken.
        break;
      }
    }
  }
  if (!malformed.empty()) return fail(malformed);
  return Json(nullptr);
}

// watchedWindows_ stays as it is, because the destroyed connections still exist; clearing it would
// connect a window twice when it registers again.
void ShortcutService::unregisterAll() {
  if (backend_) backend_->releaseAll();
  entries_.clear();
}

Expected<bool> ShortcutService::isRegistered(const std::string& text) const {
  const auto chord = platform::parseChord(text, backend_->commandOrControl());
  // Text that can't be parsed gives an error, not false.
  if (!chord) return Error{chord.error()};
  const std::string canonical = chord->canonical();
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& entry) { return entry.second.canonical == canonical; });
}

void ShortcutService::release(std::uint64_t id) {
  backend_->release(id);
  entries_.erase(id);
}

void ShortcutService::releaseWindow(std::uint64_t windowId) {
  // Ids are collected first because release erases from entries_, which would invalidate the
  // iterator of a loop over the map.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, entry] : entries_) {
    if (entry.windowId == windowId) ids.push_back(id);
  }
  for (const std::uint64_t id : ids) release(id);
}

namespace {

// Accepts the list whole or not at all: one item that isn't a string rejects the request before
// any chord is touched. Up to 64 entries pass, an empty list included.
Expected<std::vector<std::string>> chordList(const Args& args) {
  const Json& raw = args.raw();
  const auto it = raw.find("shortcuts");
  if (it == raw.end()) return args.invalid("shortcuts", "missing required key shortcuts");
  if (!it->is_array()) return args.invalid("shortcuts", "expected a list of shortcut strings");
  if (it->size() > 64) return args.invalid("shortcuts", "at most 64 shortcuts at once");
  std::vector<std::string> chords;
  for (const Json& item : *it) {
    if (!item.is_string()) return args.invalid("shortcuts", "expected a list of shortcut strings");
    chords.push_back(item.get<std::string>());
  }
  return chords;
}

}  // namespace

std::unique_ptr<ShortcutService> registerShortcutOperations(bridge::Dispatcher& d,
                                                            windows::WindowManager& windows) {
  auto service = std::make_unique<ShortcutService>(windows);
  // The handlers keep this reference to the heap object, which stays valid when the unique_ptr is
  // moved to the caller. The caller must keep the service alive for as long as the dispatcher can
  // run these operations.
  ShortcutService& s = *service;
  d.addShellOperation(
      "global_shortcut.register",
      [&s](const CallContext& context, const Args& args) -> Expected<Json> {
        auto chords = chordList(args);
        if (!chords) return Error{chords.error()};
        // The owner is the calling window, taken from the call's context and not from the
        // arguments.
        return s.registerChords(context.windowId, *chords);
      },
      bridge::Grant::MainAndOverlay);
  d.addShellOperation(
      "global_shortcut.unregister",
      [&s](const CallContext&, const Args& args) -> Expected<Json> {
        auto chords = chordList(args);
        if (!chords) return Error{chords.error()};
        return s.unregisterChords(*chords);
      },
      bridge::Grant::MainAndOverlay);
  d.addShellOperation(
      "global_shortcut.unregister_all",
      [&s](const CallContext&, const Args&) -> Expected<Json> {
        s.unregisterAll();
        return Json(nullptr);
      },
      bridge::Grant::MainAndOverlay);
  d.addShellOperation(
      "global_shortcut.is_registered",
      [&s](const CallContext&, const Args& args) -> Expected<Json> {
        auto chord = args.string("shortcut");
        if (!chord) return Error{chord.error()};
        auto registered = s.isRegistered(*chord);
        if (!registered) return Error{registered.error()};
        return Json(*registered);
      },
      bridge::Grant::MainAndOverlay);
  return service;
}

}  // namespace quillory::process
