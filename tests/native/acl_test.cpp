/*
 * Checks who may call which bridge name and how the dispatcher answers. Most tests build one small
 * dispatcher with known grants, send single calls through it under different window labels and
 * compare the JSON replies, so registration, access check, argument reading and reply format are
 * tested as one path. The later tests register handlers of their own to look at typed arguments
 * and at the rule that a call gets a single answer. No window is opened: the label in the call
 * context stands for the caller.
 */
#include <gtest/gtest.h>

#include "bridge/Acl.h"
#include "bridge/Dispatcher.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace quillory::bridge;

namespace {

/// Dispatches one call and returns the reply message.
Json call(const Dispatcher& d, const std::string& label, const std::string& name,
          Json args = Json::object()) {
  Json reply;
  // The callback writes to a local by reference, so this helper suits only handlers that answer
  // before dispatch returns. The fixed id 7 is the one that comes back in the expected replies.
  d.dispatch(CallContext{label, 1}, Call{7, name, std::move(args)},
             [&reply](std::string text) { reply = Json::parse(text); });
  return reply;
}

// The lambda keeps the pointer and not the text, so `value` must outlive the dispatcher; string
// literals do.
SyncHandler answer(const char* value) {
  return
      [value](const CallContext&, const Args&) -> quillory::Expected<Json> { return Json(value); };
}

// Registers one name or more for each kind of access: two shell operations for main and overlay,
// one for every window, and a native command, which takes no grant at all.
Dispatcher dispatcherWithGrants() {
  Dispatcher d;
  d.addShellOperation("window.show", answer("shell"), Grant::MainAndOverlay);
  d.addShellOperation("app.name", answer("shell"), Grant::MainAndOverlay);
  d.addShellOperation("window.title", answer("anyone"), Grant::EveryWindow);
  d.addCommand("set_stealth_mode",
               SyncHandler([](const CallContext&, const Args& args) -> quillory::Expected<Json> {
                 auto enabled = args.boolean("enabled");
                 // Handing the reader's error back is enough to refuse the call; its text becomes
                 // the "error" of the reply.
                 if (!enabled) return quillory::Error{enabled.error()};
                 return Json(nullptr);
               }));
  return d;
}

}  // namespace

TEST(Acl, TheGrantGivenAtRegistrationDecidesWhoMayCall) {
  const Dispatcher d = dispatcherWithGrants();
  for (const char* name : {"window.show", "app.name"}) {
    for (const char* label : {"main", "overlay"}) {
      EXPECT_EQ(call(d, label, name),
                (Json{{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", "shell"}}))
          << name << " from " << label;
    }
    // Labels are compared whole and with their case: "overlay-panel" gains nothing from starting
    // with "overlay", and neither "Main" nor an empty label counts as "main".
    for (const char* label : {"overlay-panel", "Main", "", "settings"}) {
      EXPECT_EQ(call(d, label, name)["error"],
                std::string("Command ") + name + " not allowed by ACL")
          << name << " from " << label;
    }
  }
  for (const char* label : {"main", "settings"}) {
    EXPECT_EQ(call(d, label, "window.title")["value"], "anyone") << label;
  }
}

TEST(Acl, TheGrantedSetIsWhatWasRegistered) {
  const Dispatcher d = dispatcherWithGrants();
  // The names come back sorted, not in the order of registration, where "window.show" came first.
  EXPECT_EQ(d.callableBy("main"), (std::vector<std::string>{"app.name", "set_stealth_mode",
                                                            "window.show", "window.title"}));
  EXPECT_EQ(d.callableBy("overlay"), d.callableBy("main"));
  EXPECT_EQ(d.callableBy("settings"),
            (std::vector<std::string>{"set_stealth_mode", "window.title"}));
}

TEST(Acl, ShellOperationsNobodyRegisteredAreRefusedForEveryone) {
  const Dispatcher d = dispatcherWithGrants();
  // A shell name without a handler gets the same refusal as one the window has no grant for, even
  // from "main". An unknown native command is answered "not found" instead.
  for (const char* name : {"window.set_visible_on_all_workspaces", "window.set_content_protected",
                           "window.set_opacity", "updater.check", "path.resolve_directory"}) {
    for (const char* label : {"main", "overlay", "other"}) {
      EXPECT_EQ(call(d, label, name)["error"],
                std::string("Command ") + name + " not allowed by ACL");
    }
  }
}

TEST(Acl, NativeCommandsAreOpenToEveryWindow) {
  const Dispatcher d = dispatcherWithGrants();
  for (const char* label : {"main", "overlay", "other"}) {
    EXPECT_EQ(call(d, label, "set_stealth_mode", {{"enabled", false}})["ok"], true);
    // Being open to every window does not skip the argument check: a call without `enabled` passes
    // the access check and is then refused by the handler.
    EXPECT_EQ(
        call(d, label, "set_stealth_mode")["error"],
        "invalid args `enabled` for command `set_stealth_mode`: missing required key enabled");
    EXPECT_EQ(call(d, label, "no_such_command")["error"], "Command no_such_command not found");
  }
}

TEST(Dispatcher, RefusesAMistakenRegistrationLoudly) {
  Dispatcher d = dispatcherWithGrants();
  // A second handler for a name would silently replace the first.
  EXPECT_THROW(d.addShellOperation("window.show", answer("again"), Grant::MainAndOverlay),
               std::logic_error);
  EXPECT_THROW(d.addCommand("set_stealth_mode", answer("again")), std::logic_error);
  // A command under a shell name, or a shell operation outside the shell's groups.
  EXPECT_THROW(d.addCommand("window.set_title", answer("x")), std::logic_error);
  EXPECT_THROW(d.addShellOperation("set_title", answer("x"), Grant::MainAndOverlay),
               std::logic_error);
  // The refused registrations must leave nothing behind: the first handler still answers, and
  // neither misplaced name was added.
  EXPECT_EQ(call(d, "main", "window.show")["value"], "shell");
  EXPECT_FALSE(d.has("window.set_title"));
  EXPECT_FALSE(d.has("set_title"));
}

// Argument type for the typed addCommand: its static read turns the raw arguments into a filled
// struct or an error, and the handler sees only the struct.
struct PairArgs {
  std::string theme;
  std::int64_t opacity = 0;
  static quillory::Expected<PairArgs> read(const Args& args) {
    PairArgs out;
    // The reads are chained and the first failure is the one reported. With theme 1 and opacity
    // 300 both are wrong, but the error names `theme` because it is read first.
    return ArgReader(args)
        .read("theme", out.theme)
        .read("opacity", out.opacity, 0, 255)
        .result(out);
  }
};

TEST(Dispatcher, TypedHandlersRunOnlyOnArgumentsThatRead) {
  Dispatcher d;
  int runs = 0;
  d.addCommand<PairArgs>("pair", [&runs](const CallContext&, const PairArgs& args) {
    ++runs;
    return quillory::Expected<Json>(args.theme + ":" + std::to_string(args.opacity));
  });
  EXPECT_EQ(call(d, "other", "pair", {{"theme", "dark"}, {"opacity", 80}})["value"], "dark:80");
  // The first bad argument in reading order is the one named.
  EXPECT_EQ(call(d, "other", "pair", {{"theme", 1}, {"opacity", 300}})["error"],
            "invalid args `theme` for command `pair`: invalid type: integer `1`, expected a "
            "string");
  EXPECT_EQ(call(d, "other", "pair", {{"theme", "dark"}, {"opacity", 300}})["error"],
            "invalid args `opacity` for command `pair`: invalid value: integer `300`, expected an "
            "integer from 0 to 255");
  // Three calls were made and only the first had good arguments, so a count above 1 would mean the
  // handler ran on a refused call.
  EXPECT_EQ(runs, 1);
}

TEST(Dispatcher, AnswersExactlyOnceEvenWhenAHandlerMisbehaves) {
  Dispatcher d;
  // The first answer wins: the reply carries 1, and the later ok and fail are dropped without a
  // second message.
  d.addCommand("twice", Handler([](const CallContext&, const Args&, const Responder& r) {
                 r.ok(1);
                 r.ok(2);
                 r.fail("late");
               }));
  d.addCommand("throws", Handler([](const CallContext&, const Args&, const Responder&) {
                 throw std::runtime_error("boom");
               }));
  // Returns without using its responder or keeping a copy, which the dispatcher must turn into an
  // error reply so that the caller is not left waiting.
  d.addCommand("drops", Handler([](const CallContext&, const Args&, const Responder&) {}));
  // Starts with an empty callback only so that there is an object to assign to; the handler below
  // replaces it with the real responder. It lives outside the handler so that the call can be
  // answered after dispatch has returned.
  Responder kept("later", [](const quillory::Expected<Json>&) {});
  d.addCommand("later",
               Handler([&kept](const CallContext&, const Args&, const Responder& r) { kept = r; }));

  for (const auto& [name, expected] : std::vector<std::pair<std::string, Json>>{
           {"twice", Json{{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", 1}}},
           {"throws", Json{{"kind", "reply"},
                           {"id", 7},
                           {"ok", false},
                           {"error", "command throws failed: boom"}}},
           {"drops", Json{{"kind", "reply"},
                          {"id", 7},
                          {"ok", false},
                          {"error", "command drops ended without an answer"}}},
       }) {
    std::vector<std::string> replies;
    d.dispatch(CallContext{"main", 1}, Call{7, name, Json::object()},
               [&replies](std::string text) { replies.push_back(std::move(text)); });
    // Must stop the test on failure, since replies[0] is read next.
    ASSERT_EQ(replies.size(), 1u) << name;
    EXPECT_EQ(Json::parse(replies[0]), expected) << name;
  }

  std::vector<std::string> replies;
  d.dispatch(CallContext{"main", 1}, Call{8, "later", Json::object()},
             [&replies](std::string text) { replies.push_back(std::move(text)); });
  // No reply yet, not even the "ended without an answer" error that "drops" gets, because the copy
  // in `kept` keeps the call open.
  EXPECT_TRUE(replies.empty());
  kept.ok("done");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Json::parse(replies[0])["value"], "done");
}
