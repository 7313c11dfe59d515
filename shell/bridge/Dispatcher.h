#pragma once
// The command dispatcher: routes a page's call to a native command or a shell operation,
// applying the access list, and answers it exactly once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/Acl.h"
#include "bridge/Args.h"
#include "bridge/Protocol.h"
#include "core/Expected.h"

namespace quillory::bridge {

/// Who is calling: always taken from the web view the message came from.
struct CallContext {
  std::string label;
  std::uint64_t windowId = 0;
};

/// Answers one call exactly once. Copies share the call; an answer after the first is ignored,
/// and a call dropped without an answer is answered with an error rather than left hanging.
class Responder {
 public:
  using Send = std::function<void(const Expected<Json>&)>;
  Responder(std::string command, Send send);

  void ok(const Json& value = nullptr) const;
  void fail(const std::string& error) const;
  void complete(const Expected<Json>& outcome) const;
  [[nodiscard]] bool done() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using Handler = std::function<void(const CallContext&, const Args&, const Responder&)>;
using SyncHandler = std::function<Expected<Json>(const CallContext&, const Args&)>;
/// A handler of arguments already read into `A` by `A::read(const Args&) -> Expected<A>`.
template <typename A>
using TypedHandler = std::function<Expected<Json>(const CallContext&, const A&)>;

/// Reads a call's arguments into `A`, then runs `handler`; an argument error answers the call
/// and the handler does not run.
template <typename A>
SyncHandler withArgs(TypedHandler<A> handler) {
  return [handler = std::move(handler)](const CallContext& context,
                                        const Args& args) -> Expected<Json> {
    auto read = A::read(args);
    if (!read) return Error{read.error()};
    return handler(context, *read);
  };
}

/// Registration refuses a name twice and a shell operation outside the shell's groups by
/// throwing std::logic_error: both are mistakes in the shell's own start-up.
class Dispatcher {
 public:
  /// A native command: open to every window.
  void addCommand(const std::string& name, Handler handler);
  void addCommand(const std::string& name, SyncHandler handler);
  template <typename A>
  void addCommand(const std::string& name, TypedHandler<A> handler) {
    addCommand(name, withArgs<A>(std::move(handler)));
  }

  /// A shell operation, for the windows `grant` names.
  void addShellOperation(const std::string& name, Handler handler, Grant grant);
  void addShellOperation(const std::string& name, SyncHandler handler, Grant grant);
  template <typename A>
  void addShellOperation(const std::string& name, TypedHandler<A> handler, Grant grant) {
    addShellOperation(name, withArgs<A>(std::move(handler)), grant);
  }

  /// Runs one call; `send` receives the reply message text, once.
  void dispatch(const CallContext& context, const Call& call,
                const std::function<void(std::string)>& send) const;

  [[nodiscard]] bool has(const std::string& name) const;
  /// Every registered name a window labelled `label` may call, sorted.
  [[nodiscard]] std::vector<std::string> callableBy(std::string_view label) const;

 private:
  struct Entry {
    Grant grant;
    Handler handler;
  };
  static Handler wrap(SyncHandler handler);
  void add(const std::string& name, Entry entry);
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quillory::bridge
