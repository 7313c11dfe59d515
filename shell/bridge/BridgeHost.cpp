#include "bridge/BridgeHost.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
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

void BridgeHost::post(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  auto parsed =
      parseCall(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (auto* error = std::get_if<ProtocolError>(&parsed)) {
    qCWarning(lcBridge) << "refused a message from window" << context_.label.c_str() << ":"
                        << error->message.c_str();
    send(error->id ? replyError(*error->id, error->message) : protocolErrorMessage(error->message));
    return;
  }
  // The reply may come later (screenshots); by then this window may be gone.
  QPointer<BridgeHost> self(this);
  dispatcher_.dispatch(context_, std::get<Call>(parsed), [self](std::string reply) {
    if (self) self->send(reply);
  });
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
