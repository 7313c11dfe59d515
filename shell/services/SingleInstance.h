#pragma once
// The single-instance guard. The first process listens on a local socket in the user's runtime
// folder; a later one hands over its arguments and working directory there and ends. A later
// process that cannot reach the first within a few seconds runs on its own instead of hanging.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace quillory::services {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  using SecondLaunch = std::function<void(const QStringList& arguments, const QString& cwd)>;

  explicit SingleInstance(QObject* parent = nullptr);

  /// True when another instance took the arguments: this process should end now.
  bool handOver(const QStringList& arguments, const QString& cwd, int timeoutMs = 3000);

  /// Becomes the running instance; `onSecondLaunch` gets every later launch's arguments.
  bool listen(SecondLaunch onSecondLaunch);

  /// Stops listening (before a restart starts the next process).
  void close();

  [[nodiscard]] static QString socketPath();

 private:
  QLocalServer* server_ = nullptr;
  SecondLaunch onSecondLaunch_;
};

}  // namespace quillory::services
