#include <gtest/gtest.h>

#include "bridge/Acl.h"
#include "bridge/Dispatcher.h"

using namespace quillory::bridge;

namespace {

/// Dispatches one call and returns the reply message.
Json call(const Dispatcher& d, const std::string& label, const std::string& name,
          Json args = Json::object()) {
  Json reply;
  d.dispatch(CallContext{label, 1}, Call{7, name, std::move(args)},
             [&reply](std::string text) { reply = Json::parse(text); });
  return reply;
}

Dispatcher dispatcherWithEverything() {
  Dispatcher d;
  for (const auto name : grantedShellOperations()) {
    d.addShellOperation(std::string(name), SyncHandler([](const CallContext&,
                                                          const Args&) -> quillory::Expected<Json> {
                          return Json("shell");
                        }));
  }
  d.addCommand("set_stealth_mode",
               SyncHandler([](const CallContext&, const Args& args) -> quillory::Expected<Json> {
                 auto enabled = args.boolean("enabled");
                 if (!enabled) return quillory::Error{enabled.error()};
                 return Json(nullptr);
               }));
  return d;
}

}  // namespace

TEST(Acl, EveryShellOperationIsForMainAndOverlayOnly) {
  const Dispatcher d = dispatcherWithEverything();
  for (const auto op : grantedShellOperations()) {
    const std::string name(op);
    for (const char* label : {"main", "overlay"}) {
      EXPECT_EQ(call(d, label, name),
                (Json{{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", "shell"}}))
          << name << " from " << label;
    }
    for (const char* label : {"overlay-panel", "Main", "", "settings"}) {
      EXPECT_EQ(call(d, label, name)["error"], "Command " + name + " not allowed by ACL")
          << name << " from " << label;
    }
  }
}

TEST(Acl, OperationsOutsideTheListAreRefusedForEveryone) {
  const Dispatcher d = dispatcherWithEverything();
  for (const char* name : {"window.set_visible_on_all_workspaces", "window.set_content_protected",
                           "window.set_title", "window.set_opacity", "path.resolve_directory"}) {
    for (const char* label : {"main", "overlay", "other"}) {
      EXPECT_EQ(call(d, label, name)["error"],
                std::string("Command ") + name + " not allowed by ACL");
    }
  }
}

TEST(Acl, NativeCommandsAreOpenToEveryWindow) {
  const Dispatcher d = dispatcherWithEverything();
  for (const char* label : {"main", "overlay", "other"}) {
    EXPECT_EQ(call(d, label, "set_stealth_mode", {{"enabled", false}})["ok"], true);
    EXPECT_EQ(
        call(d, label, "set_stealth_mode")["error"],
        "invalid args `enabled` for command `set_stealth_mode`: missing required key enabled");
    EXPECT_EQ(call(d, label, "no_such_command")["error"], "Command no_such_command not found");
  }
}

TEST(Dispatcher, AnswersExactlyOnceEvenWhenAHandlerMisbehaves) {
  Dispatcher d;
  d.addCommand("twice", Handler([](const CallContext&, const Args&, const Responder& r) {
                 r.ok(1);
                 r.ok(2);
                 r.fail("late");
               }));
  d.addCommand("throws", Handler([](const CallContext&, const Args&, const Responder&) {
                 throw std::runtime_error("boom");
               }));
  d.addCommand("drops", Handler([](const CallContext&, const Args&, const Responder&) {}));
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
    ASSERT_EQ(replies.size(), 1u) << name;
    EXPECT_EQ(Json::parse(replies[0]), expected) << name;
  }

  std::vector<std::string> replies;
  d.dispatch(CallContext{"main", 1}, Call{8, "later", Json::object()},
             [&replies](std::string text) { replies.push_back(std::move(text)); });
  EXPECT_TRUE(replies.empty());
  kept.ok("done");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Json::parse(replies[0])["value"], "done");
}
