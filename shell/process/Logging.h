#pragma once
// The logging service: every message that passes Qt's log filter (level info and above unless
// the environment's QT_LOGGING_RULES or QT_LOGGING_CONF says otherwise) to standard output and
// to a capped log file, with secrets taken out of every line first.
#include <filesystem>

namespace quillory::process {

/// The log file's place: "$XDG_STATE_HOME/quillory/logs/quillory.log" (~/.local/state when unset).
std::filesystem::path defaultLogPath();

/// Installs the message handler for the whole process. Call once, first thing.
void installLogging(const std::filesystem::path& logFile);

}  // namespace quillory::process
