#pragma once
// One window's end of the bridge: the object its page reaches through the web channel.
// Every message it receives is handled as coming from this window, whatever the page says.
#include <QObject>
#include <QString>
#include <QWebEngineScript>
#include <cstdint>
#include <map>
#include <string>

#include "bridge/Dispatcher.h"

namespace quillory::bridge {

/// The page's end of the bridge (qwebchannel.js and bridge.js), run in each page before the
/// page's own scripts. It belongs to the page, not the profile: the engine hands a profile's
/// scripts only to a page process it started itself, not to the one that replaces a crashed one.
const QWebEngineScript& pageScript();

class BridgeHost : public QObject {
  Q_OBJECT

 public:
  BridgeHost(CallContext context, const Dispatcher& dispatcher, QObject* parent = nullptr);

  /// A message from the page (see Protocol.h). A reply ready before this returns is the return
  /// value, which the channel carries back in its answer to the call; a reply that comes later
  /// (screenshots) is sent as a message. Returns an empty string when nothing is ready yet.
  Q_INVOKABLE QString post(const QString& text);

  /// Registers interest in an event; the id goes back to the page.
  std::uint64_t addListener(const std::string& event);
  bool removeListener(std::uint64_t id);
  /// Sends an event to the page if it listens for it.
  void deliver(const std::string& event, const Json& payload);

  [[nodiscard]] const CallContext& context() const { return context_; }

 signals:
  /// A message to the page (see Protocol.h).
  void message(const QString& text);

 private:
  void send(const std::string& text);

  CallContext context_;
  const Dispatcher& dispatcher_;
  std::map<std::uint64_t, std::string> listeners_;
};

}  // namespace quillory::bridge
