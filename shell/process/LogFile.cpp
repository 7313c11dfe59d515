/*
 * Appends lines to a size-limited file and, separately, turns raw message text into one line with
 * tokens and link details removed. The two halves don't call each other: write stores what it is
 * given, so a caller has to pass text through redactSecrets first. The constructor and rotate
 * share open, which takes the byte count from the file it has just opened. Only write takes the
 * mutex, and rotate runs while it is held.
 */
#include "process/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "process/DeepLinks.h"

namespace quillory::process {

LogFile::LogFile(std::filesystem::path path, std::size_t capBytes)
    : path_(std::move(path)), cap_(capBytes) {
  std::error_code ec;
  // create_directories returns true only when it made a directory, so a folder that already
  // existed keeps its permissions.
  if (std::filesystem::create_directories(path_.parent_path(), ec)) {
    std::filesystem::permissions(path_.parent_path(), std::filesystem::perms::owner_all, ec);
  }
  open(false);
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::open(bool truncate) {
  if (fd_ >= 0) ::close(fd_);
  // O_NOFOLLOW makes this fail when the path itself is a symbolic link; fd_ is then negative and
  // write drops its lines.
  fd_ = ::open(path_.c_str(),
               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0),
               0600);
  if (fd_ < 0) return;
  // A file left by an older version may be readable by others.
  ::fchmod(fd_, 0600);
  struct stat info {};
  // Bytes left from an earlier run count towards the cap.
  size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

void LogFile::rotate() {
  std::error_code ec;
  // If the rename fails, the error is ignored and open(true) empties the file in place, so logging
  // goes on within the cap.
  std::filesystem::rename(path_, std::filesystem::path(path_.string() + ".1"), ec);
  open(true);
}

void LogFile::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  // One byte is kept for the newline: with a cap of 40000, a line of 50000 bytes is cut to 39999
  // and fills a new file exactly.
  std::string text(line.substr(0, cap_ > 0 ? cap_ - 1 : 0));
  text.push_back('\n');
  if (size_ + text.size() > cap_) rotate();
  if (fd_ < 0) return;
  if (::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    size_ += text.size();
  }
}

namespace {

/// Where a link written in a line ends.
bool endsLink(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' ||
         c == ']' || c == '\n' || c == '\r';
}

/// Where a token's value ends: a link's end, or the next parameter, member or escaped quote.
bool endsValue(char c) { return endsLink(c) || c == '}' || c == ',' || c == '&' || c == '\\'; }

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

/// Removes the value after `at`, which points just past a token's name: `name=value`,
/// `"name":"value"` and `\"name\":\"value\"` (JSON inside a quoted string).
void redactValueAfterName(std::string& out, std::size_t at) {
  // compare throws when at is past the end of the string; at may equal out.size() here but never
  // exceeds it.
  const auto skip = [&](std::string_view what) {
    if (out.compare(at, what.size(), what) == 0) at += what.size();
  };
  const auto skipSpaces = [&] {
    while (at < out.size() && out[at] == ' ') ++at;
  };
  // For `"token":"abc"` this steps over the closing quote, the colon and the opening quote, then
  // replaces abc up to the next quote. In the escaped form the value ends at the backslash.
  skip("\\\"");
  skip("\"");
  skipSpaces();
  // A name in plain prose, such as "token expired", has no separator and stays unchanged.
  if (at >= out.size() || (out[at] != '=' && out[at] != ':')) return;
  ++at;
  skipSpaces();
  skip("\\\"");
  skip("\"");
  std::size_t end = at;
  while (end < out.size() && !endsValue(out[end])) ++end;
  if (end > at) out.replace(at, end - at, "[redacted]");
}

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // As a signed char, a UTF-8 byte of 0x80 or above would be negative and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      std::array<char, 8> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02x", byte);
      out += hex.data();
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string redactSecrets(std::string_view line) {
  std::string out(line);
  // The shortened link still begins with the prefix, so the search resumes at at + 1; from at it
  // would find the same link forever.
  for (std::size_t at = out.find(kDeepLinkPrefix); at != std::string::npos;
       at = out.find(kDeepLinkPrefix, at + 1)) {
    std::size_t end = at;
    while (end < out.size() && !endsLink(out[end])) ++end;
    const std::string shown = loggableDeepLink(std::string_view(out).substr(at, end - at));
    out.replace(at, end - at, shown);
  }
  static constexpr std::array<std::string_view, 5> kTokenNames = {
      "access_token", "refresh_token", "provider_token", "id_token", "token"};
  for (const auto name : kTokenNames) {
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1)) {
      // A whole name only: "token" inside "access_token" is not another one.
      if (at > 0 && isWordChar(out[at - 1])) continue;
      if (at + name.size() < out.size() && isWordChar(out[at + name.size()])) continue;
      redactValueAfterName(out, at + name.size());
    }
  }
  static constexpr std::string_view kBearer = "bearer ";
  // Matches "bearer " in any letter case, but not as the tail of a longer word. The loop bound
  // keeps out[at + i] inside the string.
  for (std::size_t at = 0; at + kBearer.size() <= out.size(); ++at) {
    bool match = at == 0 || !isWordChar(out[at - 1]);
    for (std::size_t i = 0; match && i < kBearer.size(); ++i) {
      match = std::tolower(static_cast<unsigned char>(out[at + i])) == kBearer[i];
    }
    if (!match) continue;
    const std::size_t start = at + kBearer.size();
    std::size_t end = start;
    while (end < out.size() && !endsValue(out[end])) ++end;
    if (end > start) out.replace(start, end - start, "[redacted]");
  }
  // Escaping comes last because real tabs and line breaks end a link or value above; once escaped,
  // a line break would no longer end a link.
  return escapeControlCharacters(out);
}

}  // namespace quillory::process
