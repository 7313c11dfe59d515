/*
 * Names the platform an update is for and puts a staged application folder in place of the
 * installed one. The swap first tries a single atomic exchange and falls back to a series of
 * renames with a way back. After the exchange, the old version lies at the staged path.
 */
#include "platform/UpdateInstall.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace quillory::platform {

namespace fs = std::filesystem;

// Gives "linux-x86_64", for example; both spellings of 64-bit ARM end up as "linux-aarch64", and a
// failed uname as "linux-unknown".
std::string updatePlatformKey() {
  utsname name{};
  std::string machine = ::uname(&name) == 0 ? name.machine : "unknown";
  if (machine == "arm64") machine = "aarch64";
  return "linux-" + machine;
}

Expected<std::monostate> swapApplicationFolder(const fs::path& staged, const fs::path& installed) {
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
    return std::monostate{};
  }
  const int exchangeError = errno;
  // EINVAL and ENOSYS mean that the file system or kernel lacks the exchange. Other errors, such
  // as missing permission, would hit plain renames too, so they are reported at once.
  if (exchangeError != EINVAL && exchangeError != ENOSYS) {
    return fail("cannot replace the installed application: " +
                std::string(std::strerror(exchangeError)));
  }
  // No atomic exchange here: move the old folder aside, put the new one in, and put the old one
  // back if that fails.
  const fs::path aside = staged.string() + ".old";
  if (::rename(installed.c_str(), aside.c_str()) != 0) {
    return fail("cannot replace the installed application: " + std::string(std::strerror(errno)));
  }
  if (::rename(staged.c_str(), installed.c_str()) != 0) {
    // Saved before the old folder is moved back, because that rename may overwrite errno.
    const int moveError = errno;
    ::rename(aside.c_str(), installed.c_str());
    return fail("cannot replace the installed application: " +
                std::string(std::strerror(moveError)));
  }
  // Leaves the old version at the staged path, as the exchange does. If that fails it is deleted
  // instead, and errors are ignored because the new version is already in place.
  if (::rename(aside.c_str(), staged.c_str()) != 0) {
    std::error_code ignored;
    fs::remove_all(aside, ignored);
  }
  return std::monostate{};
}

}  // namespace quillory::platform
