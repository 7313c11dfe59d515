#pragma once
// The command dispatcher: routes a page's call to a native command or a shell operation,
// applying the access list, and answers it exactly once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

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

class Dispatcher {
 public:
  /// A native command: open to every window.
  void addCommand(const std::string& name, Handler handler);
  void addCommand(const std::string& name, SyncHandler handler);
  /// A shell operation: only for windows the access list grants it to.
  void addShellOperation(const std::string& name, Handler handler);
  void addShellOperation(const std::string& name, SyncHandler handler);

  /// Runs one call; `send` receives the reply message text, once.
  void dispatch(const CallContext& context, const Call& call,
                const std::function<void(std::string)>& send) const;

  [[nodiscard]] bool has(const std::string& name) const;

 private:
  struct Entry {
    bool shell = false;
    Handler handler;
  };
  static Handler wrap(SyncHandler handler);
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quillory::bridge
