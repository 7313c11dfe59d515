/*
 * Makes one process per user the running instance and passes later launches to it. claim fixes the
 * folder, then alternates between a non-blocking file lock and a hand-over on the socket until one
 * succeeds, the peer is refused or one shared deadline passes. listen relies on the lock and
 * folder_ that claim left behind, and answers each hand-over with "ok" before it reports the
 * launch. close gives up the server and the lock, and the destructor runs it too.
 */
#include "process/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace quillory::process {

Q_LOGGING_CATEGORY(lcInstance, "quillory.instance")

namespace {

constexpr qint64 kMaxHandOverBytes = 1 << 20;
constexpr auto kRetryEvery = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

// Clamped at zero because Qt's waitFor functions take a negative timeout as "wait forever"; a
// deadline already passed must mean no wait.
int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

/// Creates `path` 0700 if missing, then checks it is this user's private directory.
Expected<std::monostate> privateDirectory(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // An existing entry is no failure here: the checks below decide whether it can be used.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + path.toStdString() + ": " + std::strerror(errno));
  }
  struct stat info {};
  // lstat does not follow links, so a symbolic link at this path fails the directory test even
  // when it points to a directory.
  if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail(path.toStdString() + " is not a directory");
  }
  if (info.st_uid != ::geteuid()) return fail(path.toStdString() + " belongs to another user");
  // 077 masks the group and other bits: 0755 leaves 055 and needs the chmod, 0700 leaves 0 and
  // skips it.
  if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
    return fail(path.toStdString() + " is open to other users");
  }
  return std::monostate{};
}

/// The user id of the process at the other end of a local socket.
std::optional<uid_t> peerUser(qintptr descriptor) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
      0) {
    return std::nullopt;
  }
  return credentials.uid;
}

// When the lookup fails, the empty optional equals no user id, so an unknown peer counts as
// another user.
bool sameUser(qintptr descriptor) { return peerUser(descriptor) == ::geteuid(); }

QString socketPathIn(const QString& folder) { return QDir(folder).filePath("instance.sock"); }

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() { close(); }

Expected<QString> SingleInstance::runtimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    const QString folder = QDir(runtime).filePath("quillory");
    auto checked = privateDirectory(folder);
    if (!checked) return Error{checked.error()};
    return folder;
  }
  // No runtime folder: one inside the user's own state folder, never the shared temporary one.
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty()) state = QDir::home().filePath(".local/state");
  if (!QDir().mkpath(state)) return fail("cannot create " + state.toStdString());
  const QString app = QDir(state).filePath("quillory");
  // Parent before child, because mkdir creates one level at a time; both levels must pass the same
  // ownership check.
  for (const QString& folder : {app, QDir(app).filePath("run")}) {
    auto checked = privateDirectory(folder);
    if (!checked) return Error{checked.error()};
  }
  return QDir(app).filePath("run");
}

bool SingleInstance::tryLock(const QString& folder) {
  // The descriptor stays open after a failed attempt, so the retries in claim lock the same open
  // file instead of opening it again.
  if (lockFd_ < 0) {
    const QByteArray path = QFile::encodeName(QDir(folder).filePath("instance.lock"));
    // O_CLOEXEC matters because a flock lives as long as any copy of the descriptor: a program
    // started from here would otherwise keep the lock after this process ended. O_NOFOLLOW refuses
    // a symbolic link in place of the lock file.
    lockFd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return false;
  }
  // LOCK_NB makes a held lock fail at once, which leaves claim free to try the socket.
  locked_ = ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
  return locked_;
}

// Blocks the calling thread until there is an answer or the deadline passes. Unreachable tells
// claim to try again, Refused tells it to stop.
SingleInstance::HandOver SingleInstance::handOver(const QString& socketPath,
                                                  const QByteArray& message,
                                                  Clock::time_point deadline) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  // Connecting gets at most one second of the remaining time, so claim soon gets back to the lock;
  // with 300 ms left it waits 300 ms.
  if (!socket.waitForConnected(std::min(msUntil(deadline), 1000))) return HandOver::Unreachable;
  // Checked before the write, so another user's process never receives the arguments.
  if (!sameUser(socket.socketDescriptor())) return HandOver::Refused;
  socket.write(message);
  if (!socket.waitForBytesWritten(msUntil(deadline))) return HandOver::Unreachable;
  // The running instance answers once it has taken the arguments; it may be busy for a while.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(msUntil(deadline))) return HandOver::Unreachable;
  }
  return socket.readLine().trimmed() == "ok" ? HandOver::Taken : HandOver::Unreachable;
}

SingleInstance::Launch SingleInstance::claim(const QStringList& arguments, const QString& cwd,
                                             std::chrono::milliseconds patience) {
  auto folder = runtimeFolder();
  if (!folder) {
    qCWarning(lcInstance) << "running without a single-instance guard:" << folder.error().c_str();
    // locked_ stays false on this path, so a later listen returns false and the process runs
    // without taking launches.
    return Launch::Running;
  }
  folder_ = *folder;
  // The message is one line: compact JSON escapes line breaks inside strings, so the final newline
  // is the only one and marks the end for the receiver's canReadLine.
  const QByteArray message =
      QJsonDocument(QJsonObject{{"args", QJsonArray::fromStringList(arguments)}, {"cwd", cwd}})
          .toJson(QJsonDocument::Compact) +
      "\n";
  const auto deadline = Clock::now() + patience;
  bool told = false;
  for (;;) {
    // The lock is tried first in every round, so if the running instance ends during the wait,
    // this process takes its place.
    if (tryLock(folder_)) return Launch::Running;
    switch (handOver(socketPathIn(folder_), message, deadline)) {
      case HandOver::Taken:
        return Launch::HandedOver;
      case HandOver::Refused:
        qCWarning(lcInstance) << "the instance socket belongs to another user: not used";
        return Launch::NoAnswer;
      // The lock holder may not be listening yet, or may be too busy to answer, so this leads to
      // another round, not to a failure.
      case HandOver::Unreachable:
        break;
    }
    if (Clock::now() >= deadline) {
      qCWarning(lcInstance) << "the running instance did not take the launch";
      return Launch::NoAnswer;
    }
    if (!told) {
      qCInfo(lcInstance) << "waiting for the running instance";
      told = true;
    }
    QThread::msleep(kRetryEvery.count());
  }
}

bool SingleInstance::listen(SecondLaunch onSecondLaunch) {
  if (!locked_) return false;
  onSecondLaunch_ = std::move(onSecondLaunch);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Whoever made a socket here before has let go of the lock, so it is gone.
  const QString path = socketPathIn(folder_);
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) {
    qCWarning(lcInstance) << "cannot guard a single instance:" << server_->errorString();
    return false;
  }
  qCDebug(lcInstance) << "listening for later launches on" << path;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (!sameUser(socket->socketDescriptor())) {
        qCWarning(lcInstance) << "refused a launch hand-over from another user";
        socket->abort();
        continue;
      }
      // A message can arrive in pieces. Nothing is read until a whole line is buffered, so each
      // signal looks at the full amount received so far.
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Tested before the line check, so a sender that never ends its line is cut off once more
        // than 1048576 bytes are waiting.
        if (socket->bytesAvailable() > kMaxHandOverBytes) {
          socket->abort();
          return;
        }
        if (!socket->canReadLine()) return;
        const QJsonObject message = QJsonDocument::fromJson(socket->readLine()).object();
        QStringList arguments;
        for (const auto& value : message.value("args").toArray()) arguments << value.toString();
        // The answer goes out before the callback runs, so the other process can end without
        // waiting for the callback's work.
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        if (onSecondLaunch_) onSecondLaunch_(arguments, message.value("cwd").toString());
      });
    }
  });
  return true;
}

// The server closes while the lock is still held, so no other process can be listening on the same
// path at that moment. Resetting lockFd_ makes a second call harmless, such as the destructor's
// after an explicit close.
void SingleInstance::close() {
  if (server_) server_->close();
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    locked_ = false;
  }
}

}  // namespace quillory::process
