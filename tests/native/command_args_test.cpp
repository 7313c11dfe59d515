/*
 * Checks the argument readers of the native commands and the JSON that two of their answers are
 * built from. One table runs each reader on good and bad input and compares the complete error
 * text, which also fixes the order in which arguments are checked. The remaining tests make sure
 * that accepted values land in the right fields and that permission states and platform
 * capabilities are written out with the expected keys and values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/Args.h"
#include "commands/CommandArgs.h"

using quillory::bridge::Args;
using quillory::bridge::Json;
using namespace quillory::commands;
using quillory::platform::PermissionState;
using quillory::platform::PrivacyPane;

namespace {

/// The first argument error a command's reading gives, or "" when the arguments are accepted.
using Reader = std::function<std::string(const Args&)>;

// Wraps a command's own read function, whose result type differs from command to command, so that
// all of them fit one table. The value read is thrown away; only the error text or "" is kept.
template <typename F>
Reader reader(F read) {
  return [read](const Args& args) {
    auto result = read(args);
    return result ? std::string() : result.error();
  };
}

// `command` is used to build the Args, so it must be the name that the expected message mentions.
struct Case {
  const char* command;
  Reader read;
  Json args;
  std::string expected;
};

// Builds the common frame of an argument error, leaving a row to spell out only the detail.
// Unknown permission kinds are reported without this frame, so those rows give their text in full.
std::string invalid(const std::string& key, const std::string& command, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

}  // namespace

TEST(CommandArgs, EachCommandChecksItsArgumentsInOrder) {
  const Reader glass = reader(OverlayGlassArgs::read);
  const Reader prepare = reader(PrepareOverlayArgs::read);
  const Reader kind = reader(PermissionKindArgs::read);
  const std::string range = "expected an integer from 0 to 255";
  // Where two arguments are wrong, the one read first is named: theme 1 with opacity 300 reports
  // `theme`, and an empty prepare call reports `stealth`, not `topmost`. For `kind`, null counts
  // as missing, but an empty string is a value and is refused as an unknown kind. Kinds are
  // matched with their case, so "Screen" is refused too.
  const std::vector<Case> cases = {
      {"set_overlay_glass", glass, {{"theme", "dark"}, {"opacity", 0}}, ""},
      {"set_overlay_glass", glass, {{"theme", "light"}, {"opacity", 255}}, ""},
      {"set_overlay_glass",
       glass,
       {{"theme", "dark"}, {"opacity", 300}},
       invalid("opacity", "set_overlay_glass", "invalid value: integer `300`, " + range)},
      {"set_overlay_glass",
       glass,
       {{"theme", "dark"}, {"opacity", 2.5}},
       invalid("opacity", "set_overlay_glass", "invalid type: floating point `2.5`, " + range)},
      {"set_overlay_glass",
       glass,
       {{"theme", "dark"}, {"opacity", "80"}},
       invalid("opacity", "set_overlay_glass", "invalid type: string \"80\", " + range)},
      {"set_overlay_glass",
       glass,
       {{"opacity", 80}},
       invalid("theme", "set_overlay_glass", "missing required key theme")},
      {"set_overlay_glass",
       glass,
       {{"theme", 1}, {"opacity", 300}},
       invalid("theme", "set_overlay_glass", "invalid type: integer `1`, expected a string")},
      {"prepare_overlay_window", prepare, {{"stealth", true}, {"topmost", false}}, ""},
      {"prepare_overlay_window", prepare, Json::object(),
       invalid("stealth", "prepare_overlay_window", "missing required key stealth")},
      {"prepare_overlay_window",
       prepare,
       {{"stealth", false}},
       invalid("topmost", "prepare_overlay_window", "missing required key topmost")},
      {"prepare_overlay_window",
       prepare,
       {{"stealth", true}, {"topmost", "yes"}},
       invalid("topmost", "prepare_overlay_window",
               "invalid type: string \"yes\", expected a boolean")},
      {"open_permission_settings", kind, {{"kind", "screen"}}, ""},
      {"open_permission_settings", kind, {{"kind", "microphone"}}, ""},
      {"open_permission_settings", kind, {{"kind", "camera"}}, "unknown permission kind: camera"},
      {"open_permission_settings", kind, {{"kind", "Screen"}}, "unknown permission kind: Screen"},
      {"open_permission_settings", kind, {{"kind", ""}}, "unknown permission kind: "},
      {"open_permission_settings", kind, Json::object(),
       invalid("kind", "open_permission_settings", "missing required key kind")},
      {"open_permission_settings",
       kind,
       {{"kind", nullptr}},
       invalid("kind", "open_permission_settings", "missing required key kind")},
  };
  for (const Case& c : cases) {
    const Args args(c.command, c.args);
    EXPECT_EQ(c.read(args), c.expected) << c.command << " " << c.args.dump();
  }
}

TEST(CommandArgs, ReadValuesReachTheCommand) {
  const Json glass = {{"theme", "dark"}, {"opacity", 77}};
  auto g = OverlayGlassArgs::read(Args("set_overlay_glass", glass));
  // The fields are read through the result below, so a failed read has to end the test here.
  ASSERT_TRUE(g);
  EXPECT_EQ(g->theme, "dark");
  EXPECT_EQ(g->opacity, 77);

  // The two flags get opposite values, so a reader that swapped them would be noticed.
  const Json prepare = {{"stealth", false}, {"topmost", true}};
  auto p = PrepareOverlayArgs::read(Args("prepare_overlay_window", prepare));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->stealth);
  EXPECT_TRUE(p->topmost);

  const Json mic = {{"kind", "microphone"}};
  EXPECT_EQ(PermissionKindArgs::read(Args("open_permission_settings", mic))->pane,
            PrivacyPane::Microphone);
  // The page's word and the native name differ here: "screen" selects the ScreenRecording pane.
  const Json screen = {{"kind", "screen"}};
  EXPECT_EQ(PermissionKindArgs::read(Args("open_permission_settings", screen))->pane,
            PrivacyPane::ScreenRecording);
}

TEST(CommandArgs, PermissionStatesAnswerTheirNames) {
  const std::vector<std::pair<PermissionState, const char*>> names = {
      {PermissionState::Granted, "granted"},         {PermissionState::Denied, "denied"},
      {PermissionState::Prompt, "prompt"},           {PermissionState::Restricted, "restricted"},
      {PermissionState::Unsupported, "unsupported"},
  };
  for (const auto& [state, name] : names) {
    // Compares the whole object, so an additional key would fail the test as well as a wrong name.
    EXPECT_EQ(permissionJson(state), (Json{{"state", name}}));
  }
}

TEST(CommandArgs, CapabilitiesAnswerInTheInterfacesShape) {
  // Designated initializers must follow the order in which the fields are declared, so reordering
  // the struct's fields breaks this initializer.
  const quillory::platform::Capabilities linux{.platform = "linux",
                                               .screenshotCapture = true,
                                               .captureExclusionHonoured = false,
                                               .globalShortcuts = true,
                                               .loopbackHelper = false,
                                               .overlayAboveFullScreen = false,
                                               .translucentWindows = false};
  // The fields keep their names and types except one: captureExclusionHonoured is written as
  // `captureExclusion` with a word, here "degraded" for false, instead of a boolean.
  EXPECT_EQ(capabilitiesJson(linux), (Json{{"platform", "linux"},
                                           {"screenshotCapture", true},
                                           {"captureExclusion", "degraded"},
                                           {"globalShortcuts", true},
                                           {"loopbackHelper", false},
                                           {"overlayAboveFullScreen", false},
                                           {"translucentWindows", false}}));
  // Starts from a copy and flips three of the flags, so that both outcomes of each are covered:
  // false gave "degraded" above, and true must give "honoured".
  quillory::platform::Capabilities macos = linux;
  macos.platform = "macos";
  macos.captureExclusionHonoured = true;
  macos.overlayAboveFullScreen = true;
  macos.translucentWindows = true;
  EXPECT_EQ(capabilitiesJson(macos)["captureExclusion"], "honoured");
  EXPECT_EQ(capabilitiesJson(macos)["translucentWindows"], true);
  EXPECT_EQ(capabilitiesJson(macos)["overlayAboveFullScreen"], true);
}
