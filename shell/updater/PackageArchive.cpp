/*
 * Unpacks a gzip-compressed tar with libarchive, streaming each entry from a reader to a disk
 * writer. Before an entry is written, its path is split into components, its type and link target
 * are checked, and its path is rewritten to an absolute one below the destination. The first named
 * entry fixes the top-level folder that all later ones must share. On failure, entries already
 * written stay in the folder, so the caller has to remove it.
 */
#include "updater/PackageArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory::updater {

namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

/// The entry's path split into components, "." dropped (the archive's own root comes out
/// empty); nothing for an absolute path or one that climbs with "..".
std::optional<std::vector<std::string>> safeComponents(const std::string& path) {
  // "./App/bin/" becomes {"App", "bin"} and "./" becomes an empty list, while "/App" and
  // "App/../x" are refused. ".." is refused even where it would lead back inside.
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    parts.push_back(name);
  }
  return parts;
}

/// Whether a link target, read relative to the folder of the link at `linkParts`, stays inside
/// the application folder (the first component).
bool linkStaysInside(const std::vector<std::string>& linkParts, const std::string& target) {
  // A link needs at least the application folder above it, so a link that is itself the top-level
  // entry is refused.
  if (target.empty() || target.front() == '/' || linkParts.size() < 2) return false;
  // For a link at App/lib/x the depth starts at 3 - 2 = 1. The target "../bin/y" goes to 0 and
  // back up to 2, which is fine; "../../etc" would have to go below 0 and is refused.
  std::size_t depth = linkParts.size() - 2;  // folders below the application folder
  for (const auto& part : fs::path(target)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

std::string join(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path out = root;
  for (const auto& part : parts) out /= part;
  return out.string();
}

}  // namespace

Expected<fs::path> extractPackage(const fs::path& archivePath, const fs::path& folder) {
  // No link anywhere in the destination's own path: the writer refuses to write through links.
  std::error_code error;
  // This also fails when the folder does not exist, so the caller must create it first.
  const fs::path destination = fs::canonical(folder, error);
  if (error) return fail("cannot unpack the update package: " + error.message());
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return fail(std::string("cannot read the update package: ") +
                archive_error_string(reader.get()));
  }
  Writer writer(archive_write_disk_new(), archive_write_free);
  // These flags make the writer itself refuse ".." and paths that lead through symbolic links, in
  // addition to the checks below. The flag against absolute paths cannot join them, because entry
  // paths are made absolute before writing.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  std::optional<std::string> top;
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  // Anything but ARCHIVE_OK ends the loop, a mere warning included; after it, only ARCHIVE_EOF
  // counts as a proper end.
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const auto parts = safeComponents(name);
    if (!parts) return fail("the update package has an unsafe path: " + name);
    const auto type = archive_entry_filetype(entry);
    // An entry for the archive's own root, such as "./", names nothing to create and must not
    // count as the top-level folder.
    if (parts->empty() && type == AE_IFDIR) continue;
    if (parts->empty()) return fail("the update package has an unsafe path: " + name);
    if (top && *top != parts->front()) {
      return fail("the update package has more than one top-level folder");
    }
    top = parts->front();

    const char* hardlink = archive_entry_hardlink(entry);
    // A hard link names its target from the archive's root, whereas a symbolic link is read from
    // its own folder. Hence the two different checks.
    if (hardlink) {
      const auto targetParts = safeComponents(hardlink);
      if (!targetParts || targetParts->empty() || targetParts->front() != *top) {
        return fail("the update package links outside itself: " + name);
      }
      // The target becomes absolute like the entry's own path; left relative, it would be looked
      // up from the process's working directory.
      archive_entry_set_hardlink(entry, join(destination, *targetParts).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !linkStaysInside(*parts, target)) {
        return fail("the update package links outside itself: " + name);
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return fail("the update package holds a special file: " + name);
    }
    // A file or link at the top level would otherwise be taken for the application folder and
    // returned as such.
    if (parts->size() == 1 && type != AE_IFDIR) {
      return fail("the update package must hold one top-level folder");
    }
    // Drops the set-id and sticky bits and write access for group and others: 04777 becomes 0755,
    // 0666 becomes 0644. The owner's execute bit survives, which the installer checks later.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    archive_entry_set_pathname(entry, join(destination, *parts).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return fail("cannot unpack " + name + ": " + archive_error_string(writer.get()));
    }
    // Folders, links and empty files carry no data to copy.
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int read = ARCHIVE_OK;
      while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return fail("cannot unpack " + name + ": " + archive_error_string(writer.get()));
        }
      }
      // The data must end with ARCHIVE_EOF; a truncated or corrupt stream stops the loop with
      // another status.
      if (read != ARCHIVE_EOF) {
        return fail("the update package is damaged: " +
                    std::string(archive_error_string(reader.get())));
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return fail("cannot unpack " + name + ": " + archive_error_string(writer.get()));
    }
  }
  if (status != ARCHIVE_EOF) {
    return fail("the update package is damaged: " +
                std::string(archive_error_string(reader.get())));
  }
  // Closed explicitly because the writer applies postponed work here, such as folder permissions
  // and times, and an error raised in the deleter would go unseen.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return fail(std::string("cannot unpack the update package: ") +
                archive_error_string(writer.get()));
  }
  // Still unset when the archive has no entries, or none besides its own root.
  if (!top) return fail("the update package is empty");
  return destination / *top;
}

}  // namespace quillory::updater
