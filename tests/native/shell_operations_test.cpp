// The shell's real registrations, without windows: who may call each operation. Runs on Qt's
// offscreen platform, so no display is needed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QNetworkAccessManager>
#include <string>
#include <vector>

#include "bridge/Acl.h"
#include "bridge/Dispatcher.h"
#include "commands/Operations.h"
#include "platform/Platform.h"
#include "windows/WindowManager.h"

using namespace quillory;
using bridge::Json;

namespace {

// GoogleTest builds a new fixture for each test, so registrations and the exit count start afresh
// every time.
class ShellOperations : public ::testing::Test {
 protected:
  // Both exit callbacks only count, so an operation that asks the application to quit cannot end
  // the test run.
  ShellOperations() {
    shortcuts_ = commands::registerAllOperations(dispatcher_, windows_, deepLinks_,
                                                 {[this](int) { ++exits_; }, [this] { ++exits_; }},
                                                 updates_);
  }

  // Sends one call with empty arguments as the window called label. The reply is read as soon as
  // dispatch returns, so the answer has to come within the call.
  Json call(const std::string& label, const std::string& name) const {
    Json reply;
    dispatcher_.dispatch(bridge::CallContext{label, 1}, bridge::Call{7, name, Json::object()},
                         [&reply](std::string text) { reply = Json::parse(text); });
    return reply;
  }

  std::vector<std::string> shellOperations() const {
    std::vector<std::string> names;
    for (const std::string& name : dispatcher_.callableBy("main")) {
      if (bridge::isShellOperationName(name)) names.push_back(name);
    }
    return names;
  }

  // The order of these members matters: windows_ is built from dispatcher_ and the platform, and
  // updates_ from network_. Destruction runs in reverse, so each goes before what it was built
  // from.
  std::unique_ptr<platform::Platform> platform_ = platform::Platform::create();
  bridge::Dispatcher dispatcher_;
  windows::WindowManager windows_{nullptr, dispatcher_, *platform_};
  process::DeepLinkService deepLinks_;
  QNetworkAccessManager network_;
  updater::Updater updates_{updater::UpdaterSettings{}, network_};
  std::unique_ptr<process::ShortcutService> shortcuts_;
  int exits_ = 0;
};

}  // namespace

TEST_F(ShellOperations, EveryShellOperationIsForMainAndOverlayOnly) {
  const auto names = shellOperations();
  // Guards against an empty or shortened list, with which the loops below would pass without
  // testing much.
  ASSERT_GT(names.size(), 60u);
  // Saving files is for the main window alone.
  const auto mainOnly = [](const std::string& name) { return name.starts_with("download."); };
  for (const std::string& name : names) {
    // Granted means registered: the call reaches the operation itself, which may still refuse
    // its arguments or find no window.
    for (const char* label : {"main", "overlay"}) {
      const Json reply = call(label, name);
      if (std::string(label) == "overlay" && mainOnly(name)) {
        EXPECT_EQ(reply["error"], bridge::aclError(name)) << name << " from " << label;
      } else if (reply["ok"] == false) {
        // With empty arguments many calls may fail, and that is accepted. Only the two errors that
        // mean the call never reached its operation count against it.
        EXPECT_NE(reply["error"], bridge::aclError(name)) << name << " from " << label;
        EXPECT_NE(reply["error"], bridge::notFoundError(name)) << name << " from " << label;
      }
    }
    // Labels must match exactly: a longer name, another case, an empty label and a different
    // window are all refused.
    for (const char* label : {"overlay-panel", "Main", "", "settings"}) {
      EXPECT_EQ(call(label, name)["error"], bridge::aclError(name)) << name << " from " << label;
    }
  }
  std::vector<std::string> forBoth;
  for (const std::string& name : dispatcher_.callableBy("main")) {
    if (!mainOnly(name)) forBoth.push_back(name);
  }
  // Compares whole lists, order included, so an operation added for only one of the two windows is
  // noticed.
  EXPECT_EQ(dispatcher_.callableBy("overlay"), forBoth);
  for (const char* name :
       {"download.begin", "download.append", "download.finish", "download.cancel"}) {
    EXPECT_TRUE(dispatcher_.has(name)) << name;
  }
}

// Everything the main window may call besides shell operations must be exactly what the settings
// window may call, so that window gets no shell operation either.
TEST_F(ShellOperations, NativeCommandsAreOpenToEveryWindow) {
  std::vector<std::string> commands;
  for (const std::string& name : dispatcher_.callableBy("main")) {
    if (!bridge::isShellOperationName(name)) commands.push_back(name);
  }
  EXPECT_EQ(dispatcher_.callableBy("settings"), commands);
  for (const char* name : {"get_platform_capabilities", "capture_screenshot",
                           "prepare_overlay_window", "set_stealth_mode"}) {
    EXPECT_TRUE(dispatcher_.has(name)) << name;
  }
}

// An unregistered name gets the same error as a forbidden one, so the reply does not tell a page
// which of the two it met.
TEST_F(ShellOperations, OperationsNobodyRegisteredAreRefused) {
  // Names pages may try that this shell does not offer: refused whoever asks.
  for (const char* name : {"updater.restart", "window.set_visible_on_all_workspaces",
                           "window.set_opacity", "path.resolve_directory"}) {
    EXPECT_FALSE(dispatcher_.has(name)) << name;
    EXPECT_EQ(call("main", name)["error"], bridge::aclError(name));
  }
  EXPECT_EQ(exits_, 0);
}

int main(int argc, char** argv) {
  // Qt reads this variable while QApplication is constructed, so it must be set first. A value
  // already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
