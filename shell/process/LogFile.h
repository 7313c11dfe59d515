#pragma once
// The log file: lines appended to a file that never grows past its cap. When a line would cross
// the cap, the file moves to "<name>.1" (replacing the previous one) and a new file starts.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace quillory::process {

inline constexpr std::size_t kLogFileCapBytes = 40000;

class LogFile {
 public:
  /// The file (and its folder, when missing) is readable by this user only: 0600 (0700).
  explicit LogFile(std::filesystem::path path, std::size_t capBytes = kLogFileCapBytes);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  /// Appends one line (a newline is added). Thread-safe.
  void write(std::string_view line);
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  void open(bool truncate);
  void rotate();

  std::filesystem::path path_;
  std::size_t cap_;
  std::size_t size_ = 0;
  int fd_ = -1;
  std::mutex mutex_;
};

/// The one redaction step every log line goes through: a "quillory://" link keeps its scheme
/// and host only; the value of a token ("access_token", "refresh_token", "provider_token",
/// "id_token", "token") is removed whether it stands as a parameter (`access_token=…`) or in
/// JSON (`"access_token":"…"`, also escaped); a credential after "Bearer " is removed; control
/// characters are escaped so that no text can start a line of its own.
std::string redactSecrets(std::string_view line);

}  // namespace quillory::process
