/*
 * Guards a single instance through a local socket alone. A new process calls handOver first, and
 * calls listen only when that returns false, because listen removes a socket it finds in its way.
 * The message is one line of JSON and the answer is the line "ok"; listen sends it before passing
 * the launch to the callback.
 */
#include "services/SingleInstance.h"

#include <unistd.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace quillory::services {

Q_LOGGING_CATEGORY(lcInstance, "quillory.instance")

namespace {
constexpr qint64 kMaxHandOverBytes = 1 << 20;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

QString SingleInstance::socketPath() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty()) dir = QDir::tempPath();
  // The user id in the name gives each user a socket of their own, which matters when the folder
  // is the common temporary one.
  return QDir(dir).filePath(QString("com.quillory.app-%1.sock").arg(getuid()));
}

// timeoutMs limits each wait by itself, not the whole call: with 3000, connecting, writing and
// each wait for data may take up to 3 seconds.
bool SingleInstance::handOver(const QStringList& arguments, const QString& cwd, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(timeoutMs)) return false;

  const QJsonObject message{{"args", QJsonArray::fromStringList(arguments)}, {"cwd", cwd}};
  // The receiver reads nothing until it sees a full line, so the newline is part of the protocol.
  socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n");
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running instance answers once it has taken the arguments.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeoutMs)) {
      qCWarning(lcInstance) << "the running instance did not answer; starting on our own";
      return false;
    }
  }
  return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen(SecondLaunch onSecondLaunch) {
  onSecondLaunch_ = std::move(onSecondLaunch);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath())) {
    // Nobody answered there (handOver failed first), so the socket is stale.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) {
      qCWarning(lcInstance) << "cannot guard a single instance:" << server_->errorString();
      return false;
    }
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // More than 1048576 waiting bytes end the connection, whether or not a line is complete.
        if (socket->bytesAvailable() > kMaxHandOverBytes) {
          socket->abort();
          return;
        }
        // Part of a line stays in the socket's buffer until the next readyRead.
        if (!socket->canReadLine()) return;
        const QJsonObject message = QJsonDocument::fromJson(socket->readLine()).object();
        QStringList arguments;
        for (const auto& value : message.value("args").toArray()) arguments << value.toString();
        // Sent and flushed ahead of the callback, so the waiting process is released before the
        // launch is handled.
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        if (onSecondLaunch_) onSecondLaunch_(arguments, message.value("cwd").toString());
      });
    }
  });
  return true;
}

void SingleInstance::close() {
  if (server_) server_->close();
}

}  // namespace quillory::services
