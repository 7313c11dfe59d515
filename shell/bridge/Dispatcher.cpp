#include "bridge/Dispatcher.h"

#include <exception>
#include <stdexcept>

#include "bridge/Acl.h"

namespace quillory::bridge {

struct Responder::State {
  std::string command;
  Send send;
  bool done = false;

  ~State() {
    if (!done && send) {
      send(quillory::fail("command " + command + " ended without an answer"));
    }
  }
};

Responder::Responder(std::string command, Send send) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->send = std::move(send);
}

void Responder::complete(const Expected<Json>& outcome) const {
  if (state_->done) return;
  state_->done = true;
  state_->send(outcome);
}

void Responder::ok(const Json& value) const { complete(Expected<Json>(value)); }
void Responder::fail(const std::string& error) const { complete(Expected<Json>(Error{error})); }
bool Responder::done() const { return state_->done; }

Handler Dispatcher::wrap(SyncHandler handler) {
  return [handler = std::move(handler)](const CallContext& context, const Args& args,
                                        const Responder& responder) {
    responder.complete(handler(context, args));
  };
}

void Dispatcher::addCommand(const std::string& name, Handler handler) {
  entries_[name] = Entry{false, std::move(handler)};
}
void Dispatcher::addCommand(const std::string& name, SyncHandler handler) {
  addCommand(name, wrap(std::move(handler)));
}

void Dispatcher::addShellOperation(const std::string& name, Handler handler) {
  if (!isShellOperationName(name)) {
    throw std::logic_error("not a shell operation name: " + name);
  }
  entries_[name] = Entry{true, std::move(handler)};
}
void Dispatcher::addShellOperation(const std::string& name, SyncHandler handler) {
  addShellOperation(name, wrap(std::move(handler)));
}

bool Dispatcher::has(const std::string& name) const { return entries_.contains(name); }

void Dispatcher::dispatch(const CallContext& context, const Call& call,
                          const std::function<void(std::string)>& send) const {
  const std::uint64_t id = call.id;
  Responder responder(call.name, [send, id](const Expected<Json>& outcome) {
    send(outcome ? replyOk(id, *outcome) : replyError(id, outcome.error()));
  });

  const auto it = entries_.find(call.name);
  const bool shell = isShellOperationName(call.name);
  if (shell && !shellOperationAllowed(call.name, context.label)) {
    responder.fail(aclError(call.name));
    return;
  }
  if (it == entries_.end()) {
    responder.fail(notFoundError(call.name));
    return;
  }
  const Args args(call.name, call.args);
  try {
    it->second.handler(context, args, responder);
  } catch (const std::exception& e) {
    responder.fail("command " + call.name + " failed: " + e.what());
  } catch (...) {
    responder.fail("command " + call.name + " failed");
  }
}

}  // namespace quillory::bridge
