/*
 * Turns termination signals into a normal quit by way of a pipe: the signal handler writes a byte,
 * and a socket notifier on the read end logs it and quits from the event loop. The pipe is shared
 * by the whole process.
 */
#include "process/QuitOnSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace quillory::process {

Q_LOGGING_CATEGORY(lcSignals, "quillory.process")

namespace {

// The handler only writes the signal's number into a pipe; the event loop reads it.
int pipeEnds[2] = {-1, -1};

void onSignal(int signal) {
  // write may change errno, and the interrupted code may be about to read it.
  const int saved = errno;
  const char number = static_cast<char>(signal);
  [[maybe_unused]] const auto written = ::write(pipeEnds[1], &number, 1);
  errno = saved;
}

}  // namespace

void quitOnTerminationSignals(QObject* parent) {
  // A second call finds the pipe in place and does nothing.
  if (pipeEnds[0] != -1) return;
  // Non-blocking ends keep the handler from hanging on a full pipe and let the read loop below
  // stop once the pipe is empty.
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    qCWarning(lcSignals) << "cannot watch for termination signals:" << std::strerror(errno);
    return;
  }
  auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
    char number = 0;
    while (::read(pipeEnds[0], &number, 1) == 1) {
      qCInfo(lcSignals) << "signal" << static_cast<int>(number) << "received, quitting";
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Handlers go in last, when the pipe and its reader exist.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace quillory::process
