/*
 * Routes Qt's messages through one handler that formats a line, redacts it and sends the same text
 * to standard output and the log file. The handler reads the file-wide logFile pointer, which
 * installLogging fills.
 */
#include "process/Logging.h"

#include <QDateTime>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "process/LogFile.h"

namespace quillory::process {

namespace {

std::unique_ptr<LogFile> logFile;

const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "DEBUG";
    case QtInfoMsg:
      return "INFO";
    case QtWarningMsg:
      return "WARN";
    case QtCriticalMsg:
      return "ERROR";
    case QtFatalMsg:
      return "FATAL";
  }
  return "INFO";
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // One arg call with four values substitutes them in a single pass, so a "%1" inside the message
  // is left as it is.
  const std::string line = redactSecrets(
      QString("%1 %2 %3: %4")
          .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), levelName(type),
               context.category ? context.category : "default", message)
          .toStdString());
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
  if (logFile) logFile->write(line);
  // Aborting comes after both outputs, so the fatal line is written before the process ends.
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

std::filesystem::path defaultLogPath() {
  std::filesystem::path base;
  // A variable set to an empty string counts as unset.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "quillory" / "logs" / "quillory.log";
}

void installLogging(const std::filesystem::path& path) {
  // The file is set up before the handler, so the first message handled can already reach it.
  logFile = std::make_unique<LogFile>(path);
  qInstallMessageHandler(handleMessage);
}

}  // namespace quillory::process
