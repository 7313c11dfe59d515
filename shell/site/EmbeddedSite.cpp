/*
 * Serves files from a table of zlib-compressed entries. serve lets resolvePath choose a table
 * path, using find as its existence test, then looks the entry up again and decompresses it into a
 * new string.
 */
#include "site/EmbeddedSite.h"

#include <algorithm>

#include <zlib.h>

#include "site/SitePaths.h"

namespace quillory::site {

EmbeddedSite::EmbeddedSite(std::span<const EmbeddedFile> files) : files_(files) {}

const EmbeddedFile* EmbeddedSite::find(std::string_view path) const {
  // The generated table is sorted by path.
  const auto it =
      std::lower_bound(files_.begin(), files_.end(), path,
                       [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound stops at the first path not less than the one sought, which may be a different
  // path, so equality is tested too.
  return it != files_.end() && it->path == path ? &*it : nullptr;
}

std::optional<ServedFile> EmbeddedSite::serve(std::string_view requestPath) const {
  const auto resolved =
      resolvePath(requestPath, [this](std::string_view p) { return find(p) != nullptr; });
  if (!resolved) return std::nullopt;
  const EmbeddedFile* file = find(*resolved);
  // The body gets its full size up front because uncompress writes into a buffer it cannot grow.
  ServedFile served{*resolved, std::string(file->contentType),
                    std::string(file->originalSize, '\0')};
  uLongf length = static_cast<uLongf>(file->originalSize);
  const int status = uncompress(reinterpret_cast<Bytef*>(served.body.data()), &length, file->data,
                                static_cast<uLong>(file->size));
  // uncompress stores the real output length in `length`; an entry that does not match its
  // recorded size is treated as not found.
  if (status != Z_OK || length != file->originalSize) return std::nullopt;
  return served;
}

}  // namespace quillory::site
