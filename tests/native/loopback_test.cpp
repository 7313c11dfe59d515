// The loopback source against a private PulseAudio server with a null output "Interviewer",
// checked with pactl.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Loopback.h"

// Handed to the spawned server, so it inherits the variables that setenv changed before.
extern char** environ;

namespace {

namespace loopback = quillory::platform::loopback;

// Returns what the command printed. Its error output and exit status are dropped, so a failed
// command looks like empty text and callers have to judge by content.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  pclose(pipe);
  return out;
}

// Moves on by one character after a match, so overlapping ones count too: `aa` occurs twice in
// `aaa`.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One private sound server serves all tests of the suite, kept in static members because suite
// setup runs without an object. Since the tests share that server, TearDown removes the loopback
// source after each one, so the next starts without it.
class LoopbackTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        std::filesystem::temp_directory_path() / ("quillory-loopback-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::string socket = (dir_ / "native").string();
    // These have to be set before the spawn. The folders keep the server away from the user's own
    // settings, and PULSE_SERVER leads both pactl and the code under test, which runs in this
    // process, to the private socket.
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    const std::string protocol =
        "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
    const std::string sink =
        "--load=module-null-sink sink_name=Interviewer "
        "sink_properties=device.description=Interviewer";
    // `-n` skips the default startup script, so only the two modules given here are loaded, and
    // the idle time of -1 keeps the server up while no client is connected.
    const char* argv[] = {"pulseaudio",
                          "-n",
                          "--daemonize=no",
                          "--log-level=error",
                          "--exit-idle-time=-1",
                          "--disable-shm",
                          protocol.c_str(),
                          sink.c_str(),
                          nullptr};
    ASSERT_EQ(
        posix_spawnp(&server_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), environ),
        0);
    // Up to 150 tries with pauses of 100 ms, so about 15 seconds before setup gives up.
    for (int i = 0; i < 150 && run("pactl info").find("Server Name") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(run("pactl info").find("Server Name"), std::string::npos) << "no sound server";
  }

  static void TearDownTestSuite() {
    // A process id of 0 would make kill signal the whole process group, this test included.
    if (server_ > 0) {
      kill(server_, SIGTERM);
      // Waits for the exit, so the folder is not deleted under a running server.
      waitpid(server_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  // The result is ignored because the test may have removed the source already.
  void TearDown() override { (void)loopback::remove(); }

  static inline std::filesystem::path dir_;
  static inline pid_t server_ = 0;
};

TEST_F(LoopbackTest, CreatesReportsAndRemovesItsSource) {
  auto before = loopback::query();
  ASSERT_TRUE(before) << before.error();
  EXPECT_FALSE(before->exists);

  auto created = loopback::create();
  ASSERT_TRUE(created) << created.error();
  // The label is built from the output's description, here `Interviewer`.
  EXPECT_EQ(created->label, "Monitor of Interviewer (loopback)");
  const auto sources = run("pactl list sources");
  EXPECT_NE(sources.find("Name: quillory_loopback"), std::string::npos);
  EXPECT_NE(sources.find("Description: Monitor of Interviewer (loopback)"), std::string::npos);
  EXPECT_NE(sources.find("Interviewer.monitor"), std::string::npos);

  auto again = loopback::create();  // already there: nothing new
  ASSERT_TRUE(again);
  // The module list shows each module's arguments, so a count of one means the second create
  // loaded nothing.
  EXPECT_EQ(count(run("pactl list short modules"), "source_name=quillory_loopback"), 1);
  auto reported = loopback::query();
  ASSERT_TRUE(reported);
  EXPECT_TRUE(reported->exists);
  EXPECT_EQ(reported->label, "Monitor of Interviewer (loopback)");

  auto removed = loopback::remove();
  ASSERT_TRUE(removed) << removed.error();
  // Success holds a flag: true if a source was removed, false if there was none, which is not an
  // error.
  EXPECT_TRUE(*removed);
  EXPECT_EQ(run("pactl list short sources").find("quillory_loopback"), std::string::npos);
  auto removedAgain = loopback::remove();
  ASSERT_TRUE(removedAgain);
  EXPECT_FALSE(*removedAgain);
}

TEST_F(LoopbackTest, LeavesOtherRemapSourcesAlone) {
  // Same module and same master as the app's own source, with only the name different, so remove
  // cannot go by module type alone.
  run("pactl load-module module-remap-source master=Interviewer.monitor source_name=users_own");
  ASSERT_NE(run("pactl list short sources").find("users_own"), std::string::npos);
  auto removed = loopback::remove();
  ASSERT_TRUE(removed);
  EXPECT_FALSE(*removed);
  EXPECT_NE(run("pactl list short sources").find("users_own"), std::string::npos);
  EXPECT_FALSE(loopback::query()->exists);
}

TEST(LoopbackWithoutServer, SaysSoAsAnError) {
  const std::string previous = getenv("PULSE_SERVER") ? getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/quillory-no-server", 1);
  auto state = loopback::query();
  auto created = loopback::create();
  // Restored before the first assertion, because a failing ASSERT returns at once and would leave
  // later tests pointed at the missing server. An empty earlier value is treated as unset.
  if (previous.empty())
    unsetenv("PULSE_SERVER");
  else
    setenv("PULSE_SERVER", previous.c_str(), 1);
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find("no sound server"), std::string::npos);
  EXPECT_FALSE(created);
}

}  // namespace
