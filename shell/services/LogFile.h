#pragma once
// The log file: lines appended to a file that never grows past its cap. When a line would cross
// the cap, the file moves to "<name>.1" (replacing the previous one) and a new file starts.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace quillory::services {

inline constexpr std::size_t kLogFileCapBytes = 40000;

class LogFile {
 public:
  explicit LogFile(std::filesystem::path path, std::size_t capBytes = kLogFileCapBytes);

  /// Appends one line (a newline is added). Thread-safe.
  void write(std::string_view line);
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  void rotate();

  std::filesystem::path path_;
  std::size_t cap_;
  std::size_t size_ = 0;
  std::ofstream out_;
  std::mutex mutex_;
};

/// Removes secrets from a log line: the query and fragment of every "quillory://" link, and the
/// values of token parameters ("access_token=", "refresh_token=", "token=") wherever they stand.
std::string redactSecrets(std::string_view line);

}  // namespace quillory::services
