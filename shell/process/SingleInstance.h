#pragma once
// The single-instance guard. The running instance is the process that holds a lock on a file in
// the user's private runtime folder, for its whole life; it listens on a local socket beside it.
// A later process hands its arguments and working directory over that socket and ends. Liveness
// is the lock, never a timeout: a busy first instance is waited for, its socket never replaced.
// The folder is the user's own (0700, owned by them, never the shared temporary folder), and
// the peer on the socket must run as the same user before anything is handed over.
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

#include "core/Expected.h"

class QLocalServer;

namespace quillory::process {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  using SecondLaunch = std::function<void(const QStringList& arguments, const QString& cwd)>;

  enum class Launch {
    Running,     // this process is the running instance (or runs unguarded: no private folder)
    HandedOver,  // the running instance took the arguments: end now
    NoAnswer,    // another instance runs but did not take the arguments in time: end now
  };

  /// Longer than the longest time the running instance holds its event loop (a system
  /// permission prompt, up to 60 s).
  static constexpr std::chrono::milliseconds kPatience{65000};

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  /// Becomes the running instance, or hands the arguments to the one that is.
  Launch claim(const QStringList& arguments, const QString& cwd,
               std::chrono::milliseconds patience = kPatience);

  /// Listens for later launches (after `claim` answered Running); `onSecondLaunch` gets each
  /// one's arguments.
  bool listen(SecondLaunch onSecondLaunch);

  /// Stops listening and lets go of the lock (before a restart starts the next process).
  void close();

  /// The user's private runtime folder, created 0700 when missing: "$XDG_RUNTIME_DIR/quillory",
  /// or "$XDG_STATE_HOME/quillory/run" (~/.local/state) without one. Fails when the folder is
  /// not a directory of this user's that only they can enter.
  [[nodiscard]] static Expected<QString> runtimeFolder();

 private:
  bool tryLock(const QString& folder);
  enum class HandOver { Taken, Refused, Unreachable };
  HandOver handOver(const QString& socketPath, const QByteArray& message,
                    std::chrono::steady_clock::time_point deadline);

  int lockFd_ = -1;
  bool locked_ = false;
  QString folder_;
  QLocalServer* server_ = nullptr;
  SecondLaunch onSecondLaunch_;
};

}  // namespace quillory::process
