#pragma once
// What the updater needs from the platform: which published package fits this machine, and
// replacing the installed application's folder with an unpacked update in one step.
#include <filesystem>
#include <string>
#include <variant>

#include "core/Expected.h"

namespace quillory::platform {

/// The manifest's key for this machine's package: "{system}-{architecture}", for example
/// "linux-x86_64" or "darwin-aarch64".
std::string updatePlatformKey();

/// Puts `staged` in the place of `installed` so that anyone looking at `installed` sees either
/// the old folder or the new one, never a mix; the old folder ends up at `staged` (removed by
/// the caller). Both must be on one file system (siblings). A failure leaves `installed` as it
/// was. Linux: renameat2 with RENAME_EXCHANGE; where the file system cannot exchange, two
/// renames with the first undone when the second fails.
Expected<std::monostate> swapApplicationFolder(const std::filesystem::path& staged,
                                               const std::filesystem::path& installed);

}  // namespace quillory::platform
