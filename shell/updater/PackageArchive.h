#pragma once
// Unpacking an update package (.tar.gz): one top-level folder holding the application. Entries
// that could write outside the destination or create anything but files, folders and links
// inside it are refused before anything of theirs is written.
#include <filesystem>

#include "core/Expected.h"

namespace quillory::updater {

/// Extracts `archive` into `destination` (an empty folder) and answers the application folder,
/// the package's one top-level folder. Set-id bits are dropped.
Expected<std::filesystem::path> extractPackage(const std::filesystem::path& archive,
                                               const std::filesystem::path& destination);

}  // namespace quillory::updater
