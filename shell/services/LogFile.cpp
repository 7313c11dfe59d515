/*
 * Appends lines to a size-capped file and takes secrets out of log text. The constructor picks up
 * the size of an existing file, and write keeps the count up to date and rotates before a line
 * would cross the cap. redactSecrets works apart from the class: write stores its line as given,
 * so redaction has to come first.
 */
#include "services/LogFile.h"

#include <array>
#include <cctype>
#include <system_error>

namespace quillory::services {

namespace {

bool endsToken(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' ||
         c == ']' || c == '\n' || c == '\r';
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, std::size_t capBytes)
    : path_(std::move(path)), cap_(capBytes) {
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  const auto existing = std::filesystem::file_size(path_, ec);
  // A file that does not exist yet reports an error and counts as empty.
  size_ = ec ? 0 : static_cast<std::size_t>(existing);
  out_.open(path_, std::ios::binary | std::ios::app);
}

void LogFile::rotate() {
  out_.close();
  std::error_code ec;
  std::filesystem::rename(path_, std::filesystem::path(path_.string() + ".1"), ec);
  out_.open(path_, std::ios::binary | std::ios::trunc);
  size_ = 0;
}

// The lock covers the size check, the rotation and the write together, so two threads cannot both
// act on the same old size.
void LogFile::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  // One byte is kept for the newline: with a cap of 10, a longer line is cut to 9 bytes and fills
  // a new file exactly.
  std::string text(line.substr(0, cap_ > 0 ? cap_ - 1 : 0));
  text.push_back('\n');
  if (size_ + text.size() > cap_) rotate();
  if (!out_) return;
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
  size_ += text.size();
}

std::string redactSecrets(std::string_view line) {
  std::string out(line);
  // Deep links keep their scheme and path only.
  for (std::size_t at = out.find("quillory://"); at != std::string::npos;
       at = out.find("quillory://", at + 1)) {
    std::size_t end = at;
    while (end < out.size() && !endsToken(out[end])) ++end;
    const std::size_t cut = out.find_first_of("?#", at);
    // A '?' or '#' beyond the link's end belongs to later text and is left alone.
    if (cut != std::string::npos && cut < end) {
      out.replace(cut, end - cut, "?…");
    }
  }
  // Token parameters anywhere else.
  static constexpr std::array<std::string_view, 3> kSecretKeys = {
      "access_token=", "refresh_token=", "token="};
  // Each value runs up to a delimiter or '&', so the parameters after it stay readable.
  for (const auto key : kSecretKeys) {
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
      // A whole parameter name only: "token=" inside "access_token=" is not another one.
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(out[at - 1])) || out[at - 1] == '_')) {
        continue;
      }
      const std::size_t start = at + key.size();
      std::size_t end = start;
      while (end < out.size() && !endsToken(out[end]) && out[end] != '&') ++end;
      // An empty value has nothing to hide and stays as it is.
      if (end > start) out.replace(start, end - start, "[redacted]");
    }
  }
  return out;
}

}  // namespace quillory::services
