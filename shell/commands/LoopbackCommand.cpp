// Help with the other party's audio: whether the loopback source exists, creating it when the
// user asks, and removing the one this application created. Errors come back as texts.
#include "commands/NativeCommands.h"
#include "platform/Loopback.h"

namespace quillory::commands {

using bridge::Args;
using bridge::CallContext;
using bridge::Json;

namespace {

Expected<Json> stateJson(const Expected<platform::loopback::LoopbackState>& state) {
  if (!state) return Error{state.error()};
  return Json{
      {"exists", state->exists}, {"sourceName", state->sourceName}, {"label", state->label}};
}

}  // namespace

void registerLoopbackCommands(bridge::Dispatcher& d) {
  d.addCommand("get_loopback_source", [](const CallContext&, const Args&) -> Expected<Json> {
    return stateJson(platform::loopback::query());
  });
  d.addCommand("create_loopback_source", [](const CallContext&, const Args&) -> Expected<Json> {
    return stateJson(platform::loopback::create());
  });
  d.addCommand("remove_loopback_source", [](const CallContext&, const Args&) -> Expected<Json> {
    auto removed = platform::loopback::remove();
    if (!removed) return Error{removed.error()};
    return Json{{"removed", *removed}};
  });
}

}  // namespace quillory::commands
