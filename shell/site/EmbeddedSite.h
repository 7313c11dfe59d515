#pragma once
// The built interface, compiled into the executable as a table of compressed files.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillory::site {

struct EmbeddedFile {
  std::string_view path;         // "/desktop.html"
  std::string_view contentType;  // "text/html; charset=utf-8"
  const unsigned char* data;     // zlib-compressed bytes
  std::size_t size;              // compressed size
  std::size_t originalSize;      // decompressed size
};

/// The table generated at build time from the interface build.
std::span<const EmbeddedFile> embeddedFiles();

struct ServedFile {
  std::string path;
  std::string contentType;
  std::string body;
};

/// A site over a table of files: resolves a request path and decompresses the hit.
class EmbeddedSite {
 public:
  explicit EmbeddedSite(std::span<const EmbeddedFile> files = embeddedFiles());

  [[nodiscard]] const EmbeddedFile* find(std::string_view path) const;
  /// The file a request path resolves to, decompressed; std::nullopt when not found.
  [[nodiscard]] std::optional<ServedFile> serve(std::string_view requestPath) const;

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace quillory::site
