#pragma once
// The logging service: info and above to standard output and to a capped log file, with
// secrets taken out of every line first.
#include <filesystem>

namespace quillory::services {

/// The log file's place: "$XDG_STATE_HOME/quillory/logs/quillory.log" (~/.local/state when unset).
std::filesystem::path defaultLogPath();

/// Installs the message handler for the whole process. Call once, first thing.
void installLogging(const std::filesystem::path& logFile);

}  // namespace quillory::services
