#pragma once
// The other party's audio where the system has no input that carries it: a source that remaps
// the default output's monitor, labelled so the interface's loopback detection picks it. The web
// engine hides plain monitor sources, which is why a remap is needed. Nothing is changed on the
// user's sound system unless they ask; only the source created here is ever removed. Any thread.
#include <string>

#include "core/Expected.h"

namespace quillory::platform::loopback {

/// The source name this application gives its loopback; nothing else is ever removed.
inline constexpr const char* kSourceName = "quillory_loopback";

struct LoopbackState {
  bool exists = false;
  std::string sourceName;  // kSourceName when it exists
  std::string label;       // "Monitor of <output> (loopback)"
};

/// Whether the loopback source exists.
Expected<LoopbackState> query();
/// Creates the loopback of the default output's monitor, unless it already exists.
Expected<LoopbackState> create();
/// Removes the loopback source this application created; true when one was removed.
Expected<bool> remove();

}  // namespace quillory::platform::loopback
