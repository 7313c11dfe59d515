#include "bridge/BridgeHost.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <memory>
#include <optional>
#include <variant>

namespace quillory::bridge {

Q_LOGGING_CATEGORY(lcBridge, "quillory.bridge")

namespace {
std::uint64_t nextListenerId = 1;

QString readResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    qCCritical(lcBridge) << "missing resource" << path;
    return {};
  }
  return QString::fromUtf8(file.readAll());
}
}  // namespace

const QWebEngineScript& pageScript() {
  static const QWebEngineScript script = [] {
    QWebEngineScript s;
    s.setName(QStringLiteral("quillory-bridge"));
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(false);
    s.setSourceCode(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" +
                    readResource(QStringLiteral(":/quillory/bridge.js")));
    return s;
  }();
  return script;
}

BridgeHost::BridgeHost(CallContext context, const Dispatcher& dispatcher, QObject* parent)
    : QObject(parent), context_(std::move(context)), dispatcher_(dispatcher) {}

void BridgeHost::send(const std::string& text) { emit message(QString::fromStdString(text)); }

QString BridgeHost::post(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  auto parsed =
      parseCall(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (auto* error = std::get_if<ProtocolError>(&parsed)) {
    qCWarning(lcBridge) << "refused a message from window" << context_.label.c_str() << ":"
                        << error->message.c_str();
    return QString::fromStdString(error->id ? replyError(*error->id, error->message)
                                            : protocolErrorMessage(error->message));
  }
  // Most commands answer while they run: that reply rides back on the channel's own answer to
  // this call instead of a message of its own. A later reply (screenshots) is sent once it comes;
  // by then this window may be gone.
  struct Answer {
    bool running = true;
    std::optional<std::string> reply;
  };
  auto answer = std::make_shared<Answer>();
  QPointer<BridgeHost> self(this);
  dispatcher_.dispatch(context_, std::get<Call>(parsed), [self, answer](std::string reply) {
    if (answer->running) {
      answer->reply = std::move(reply);
    } else if (self) {
      self->send(reply);
    }
  });
  answer->running = false;
  return answer->reply ? QString::fromStdString(*answer->reply) : QString();
}

std::uint64_t BridgeHost::addListener(const std::string& event) {
  const std::uint64_t id = nextListenerId++;
  listeners_.emplace(id, event);
  return id;
}

bool BridgeHost::removeListener(std::uint64_t id) { return listeners_.erase(id) > 0; }

void BridgeHost::deliver(const std::string& event, const Json& payload) {
  for (const auto& [id, name] : listeners_) {
    if (name == event) {
      send(eventMessage(event, payload));
      return;  // the page fans one message out to all its handlers for the event
    }
  }
}

}  // namespace quillory::bridge
