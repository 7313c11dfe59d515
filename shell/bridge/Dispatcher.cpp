/*
 * Keeps a table from call name to handler and grant, and runs calls against it. Registration fills
 * the table, wrapping a synchronous handler so that the table holds one handler type. Each
 * dispatch then builds a Responder, looks the name up, checks the grant and runs the handler, and
 * every way out ends in that Responder. Its copies share one State with the done flag, so the
 * answer may come during the handler or later from a kept copy.
 */
#include "bridge/Dispatcher.h"

#include <exception>
#include <stdexcept>

namespace quillory::bridge {

struct Responder::State {
  std::string command;
  Send send;
  bool done = false;

  // Runs when the last Responder copy goes, so a handler that drops its copies without answering
  // still produces an error reply.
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
  // Set before sending, so a second answer made from inside send is already ignored.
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

void Dispatcher::add(const std::string& name, Entry entry) {
  if (!entries_.emplace(name, std::move(entry)).second) {
    throw std::logic_error("registered twice: " + name);
  }
}

void Dispatcher::addCommand(const std::string& name, Handler handler) {
  if (isShellOperationName(name)) {
    throw std::logic_error("a shell operation name for a native command: " + name);
  }
  add(name, Entry{Grant::EveryWindow, std::move(handler)});
}
void Dispatcher::addCommand(const std::string& name, SyncHandler handler) {
  addCommand(name, wrap(std::move(handler)));
}

void Dispatcher::addShellOperation(const std::string& name, Handler handler, Grant grant) {
  if (!isShellOperationName(name)) {
    throw std::logic_error("not a shell operation name: " + name);
  }
  add(name, Entry{grant, std::move(handler)});
}
void Dispatcher::addShellOperation(const std::string& name, SyncHandler handler, Grant grant) {
  addShellOperation(name, wrap(std::move(handler)), grant);
}

bool Dispatcher::has(const std::string& name) const { return entries_.contains(name); }

std::vector<std::string> Dispatcher::callableBy(std::string_view label) const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_) {
    if (grants(entry.grant, label)) names.push_back(name);
  }
  return names;
}

void Dispatcher::dispatch(const CallContext& context, const Call& call,
                          const std::function<void(std::string)>& send) const {
  const std::uint64_t id = call.id;
  // send and id are captured by value because a copy of the responder can outlive this call to
  // dispatch.
  Responder responder(call.name, [send, id](const Expected<Json>& outcome) {
    send(outcome ? replyOk(id, *outcome) : replyError(id, outcome.error()));
  });

  const auto it = entries_.find(call.name);
  if (it == entries_.end()) {
    // A shell name nobody registered is outside the access list, not merely missing.
    responder.fail(isShellOperationName(call.name) ? aclError(call.name)
                                                   : notFoundError(call.name));
    return;
  }
  if (!grants(it->second.grant, context.label)) {
    responder.fail(aclError(call.name));
    return;
  }
  // Local to this call, and the handler only gets a reference: one that answers later must copy
  // what it needs.
  const Args args(call.name, call.args);
  try {
    it->second.handler(context, args, responder);
  } catch (const std::exception& e) {
    // If the handler had already answered before it threw, this answer is ignored.
    responder.fail("command " + call.name + " failed: " + e.what());
  } catch (...) {
    responder.fail("command " + call.name + " failed");
  }
}

}  // namespace quillory::bridge
