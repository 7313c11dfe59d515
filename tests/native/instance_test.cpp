// The single-instance guard's folder, lock and socket checks, against real processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "process/SingleInstance.h"

using quillory::process::SingleInstance;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives each test an empty folder tree of its own and points the XDG variables at it, so the
// guard's lock and socket stay apart from those of a real session. A test that needs a rival
// process calls startHolder, runs its claims, and then calls finishHolder, which collects the byte
// count and reaps the child.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("quillory-instance-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(base_);
    fs::create_directories(base_ / "runtime");
    ::setenv("XDG_RUNTIME_DIR", (base_ / "runtime").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (base_ / "state").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(base_); }

  /// Another process that holds the lock and listens on the socket, as `user`, and never
  /// answers. Reports through `received` how many bytes reached it.
  pid_t startHolder(uid_t user, int& received) {
    // Carries two messages from the child: one byte once it is listening, then its byte total just
    // before it exits.
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const fs::path folder = base_ / "runtime" / "quillory";
    fs::create_directories(folder);
    // create_directories follows the umask, so the mode is set explicitly.
    fs::permissions(folder, fs::perms::owner_all);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeFds[0]);
      const int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(2);
      const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, (folder / "instance.sock").c_str(),
                   sizeof(address.sun_path) - 1);
      if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
      // Comes after the lock and the bind because the folder is open to its owner only: once the
      // process has become another user, it could no longer create files there.
      if (::setuid(user) != 0 && user != ::getuid()) ::_exit(4);
      // Linux takes the credentials that a connecting client sees for its peer at the time of
      // listen, so listening after setuid makes the peer `user`, although the socket file was
      // created before the switch.
      if (::listen(server, 4) != 0) ::_exit(5);
      char ready = 'r';
      if (::write(pipeFds[1], &ready, 1) != 1) ::_exit(6);
      int total = 0;
      for (;;) {
        pollfd waiting{server, POLLIN, 0};
        // Three seconds without a new connection end the holder.
        if (::poll(&waiting, 1, 3000) <= 0) break;
        const int peer = ::accept(server, nullptr, nullptr);
        char buffer[256];
        pollfd reading{peer, POLLIN, 0};
        // Collects until the peer hangs up or is silent for 300 ms. Nothing is written back and
        // the connection is not closed here, so the client meets silence and not a hang-up.
        while (::poll(&reading, 1, 300) > 0) {
          const ssize_t n = ::read(peer, buffer, sizeof buffer);
          if (n <= 0) break;
          total += static_cast<int>(n);
        }
      }
      if (::write(pipeFds[1], &total, sizeof total) != sizeof total) ::_exit(7);
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    // Waits until the child is listening, so a claim cannot run too early. The parent has closed
    // its own write end, so a child that exits early gives end of file here and not a hang.
    char ready = 0;
    EXPECT_EQ(::read(pipeFds[0], &ready, 1), 1);
    resultFd_ = pipeFds[0];
    received = -1;
    return child;
  }

  // Returns the number of bytes the holder received, or -1 if it sent no total. Blocks until the
  // holder has been idle for three seconds, then waits for its exit, which also releases the lock.
  int finishHolder(pid_t child) {
    int total = -1;
    EXPECT_EQ(::read(resultFd_, &total, sizeof total), static_cast<ssize_t>(sizeof total));
    ::close(resultFd_);
    int status = 0;
    ::waitpid(child, &status, 0);
    return total;
  }

  fs::path base_;
  // Read end of the current holder's pipe. There is room for one, so finish a holder before
  // starting the next.
  int resultFd_ = -1;
};

fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

}  // namespace

TEST_F(SingleInstanceTest, UsesAPrivateFolderOfTheUserNeverTheSharedTemporaryOne) {
  ::unsetenv("XDG_RUNTIME_DIR");
  fs::create_directories(base_ / "state" / "quillory");
  // Made in advance with mode 0755, so that the guard has to tighten an existing folder and not
  // merely create a private one.
  fs::permissions(base_ / "state" / "quillory", fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
  auto folder = SingleInstance::runtimeFolder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->toStdString(), (base_ / "state" / "quillory" / "run").string());
  EXPECT_FALSE(folder->startsWith(QDir::tempPath() + "/com.quillory"));
  EXPECT_EQ(modeOf(base_ / "state" / "quillory"), fs::perms::owner_all);  // tightened
  EXPECT_EQ(modeOf(base_ / "state" / "quillory" / "run"), fs::perms::owner_all);

  SingleInstance first;
  // With no other instance around, claim takes the role at once, and listen then opens the socket
  // in the folder checked above.
  EXPECT_EQ(first.claim({}, "/"), SingleInstance::Launch::Running);
  EXPECT_TRUE(first.listen([](const QStringList&, const QString&) {}));
  EXPECT_TRUE(fs::exists(base_ / "state" / "quillory" / "run" / "instance.sock"));
}

TEST_F(SingleInstanceTest, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
  fs::create_directories(base_ / "runtime" / "quillory");
  ASSERT_EQ(::chown((base_ / "runtime" / "quillory").c_str(), 65534, 65534), 0);
  auto folder = SingleInstance::runtimeFolder();
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("belongs to another user"), std::string::npos);
}

TEST_F(SingleInstanceTest, NeverHandsAnythingToASocketOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  int received = 0;
  const pid_t holder = startHolder(65534, received);
  SingleInstance second;
  // The link carries a token, so the guard has to give up with NoAnswer and not deliver it.
  EXPECT_EQ(second.claim({"quillory://auth?access_token=secret"}, "/", 500ms),
            SingleInstance::Launch::NoAnswer);
  // Zero bytes is the real check: a connection may have been made, but nothing was sent over it.
  EXPECT_EQ(finishHolder(holder), 0);
}

TEST_F(SingleInstanceTest, WaitsForABusyInstanceAndLeavesItsSocketAlone) {
  int received = 0;
  const pid_t holder = startHolder(::getuid(), received);
  const fs::path socket = base_ / "runtime" / "quillory" / "instance.sock";
  // The inode tells whether the socket file was deleted and bound again under the same path.
  const auto inode = [&] {
    struct stat info {};
    ::stat(socket.c_str(), &info);
    return info.st_ino;
  };
  const auto before = inode();
  const auto started = std::chrono::steady_clock::now();
  SingleInstance second;
  EXPECT_EQ(second.claim({"--x"}, "/", 600ms), SingleInstance::Launch::NoAnswer);
  // claim has to use up its whole timeout before it gives up on a holder that may just be slow.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
  // An instance that did not win the claim must not get to listen, which would replace the
  // holder's socket.
  EXPECT_FALSE(second.listen([](const QStringList&, const QString&) {}));
  EXPECT_EQ(inode(), before);
  EXPECT_GT(finishHolder(holder), 0);  // it was offered the launch

  // Once the holder has ended, the next launch becomes the running instance in its place.
  SingleInstance third;
  // The holder never deleted its socket file, so this claim has to succeed despite a stale one;
  // the lock went with the process.
  EXPECT_EQ(third.claim({}, "/", 600ms), SingleInstance::Launch::Running);
  EXPECT_TRUE(third.listen([](const QStringList&, const QString&) {}));
}

// GoogleTest goes first because it removes its own flags from the arguments before Qt sees them.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);  // local sockets need an event dispatcher
  return RUN_ALL_TESTS();
}
