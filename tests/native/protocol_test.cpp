/*
 * Feeds message text to parseCall and checks which of two outcomes comes back: a Call with id,
 * name and args, or a ProtocolError with a message and, where one could be read, the id of the
 * call. The tests go from valid calls through malformed, too deeply nested and oversized ones to
 * the replies sent back. They share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "bridge/Protocol.h"

using namespace quillory::bridge;

TEST(Protocol, ParsesACall) {
  auto parsed = parseCall(R"({"id": 3, "name": "set_stealth_mode", "args": {"enabled": true}})");
  ASSERT_TRUE(std::holds_alternative<Call>(parsed));
  const auto& call = std::get<Call>(parsed);
  EXPECT_EQ(call.id, 3u);
  EXPECT_EQ(call.name, "set_stealth_mode");
  EXPECT_EQ(call.args, (Json{{"enabled", true}}));

  auto noArgs = parseCall(R"({"id": 4, "name": "capture_protection_degraded"})");
  ASSERT_TRUE(std::holds_alternative<Call>(noArgs));
  // Missing args become an empty object and not null, so a command can look up keys either way.
  EXPECT_EQ(std::get<Call>(noArgs).args, Json::object());
}

TEST(Protocol, RefusesMalformedMessagesWithAnError) {
  // `id` is what the error has to carry: the call's own id once it was read, so the caller can
  // match the refusal to its call, and otherwise nullopt. `fragment` is a piece of the expected
  // message.
  struct Case {
    std::string text;
    std::optional<std::uint64_t> id;
    std::string fragment;
  };
  // Broken JSON yields no id even where `"id": 1` can be seen in the text. 9007199254740993 is
  // 2^53 + 1, the first whole number that a double cannot hold, so such an id could not be matched
  // exactly in JavaScript.
  const std::vector<Case> cases = {
      {"", std::nullopt, "not JSON"},
      {"{\"id\": 1, \"name\": ", std::nullopt, "not JSON"},
      {"[1, 2]", std::nullopt, "not an object"},
      {R"({"name": "x"})", std::nullopt, "`id`"},
      {R"({"id": -1, "name": "x"})", std::nullopt, "`id`"},
      {R"({"id": 1.5, "name": "x"})", std::nullopt, "`id`"},
      {R"({"id": 9007199254740993, "name": "x"})", std::nullopt, "`id`"},
      {R"({"id": 2})", 2, "`name`"},
      {R"({"id": 2, "name": ""})", 2, "`name`"},
      {R"({"id": 2, "name": 5})", 2, "`name`"},
      {R"({"id": 2, "name": "x", "args": [1]})", 2, "invalid args for command `x`"},
      {R"({"id": 2, "name": ")" + std::string(300, 'a') + "\"}", 2, "too long"},
  };
  for (const auto& c : cases) {
    auto parsed = parseCall(c.text);
    ASSERT_TRUE(std::holds_alternative<ProtocolError>(parsed)) << c.text;
    const auto& error = std::get<ProtocolError>(parsed);
    EXPECT_EQ(error.id, c.id) << c.text;
    EXPECT_NE(error.message.find(c.fragment), std::string::npos)
        << c.text << " → " << error.message;
  }
}

TEST(Protocol, RefusesDeeplyNestedArgumentsWithTheArgumentError) {
  // Wraps a 1 in that many arrays: two levels give `[[1]]`.
  const auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + "1" +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  const auto call = [](const std::string& args) {
    return R"({"id": 9, "name": "emit", "args": )" + args + "}";
  };
  // At the limit: accepted as it was sent.
  auto accepted =
      parseCall(call(R"({"event": "e", "payload": )" + nested(kMaxArgumentNesting) + "}"));
  ASSERT_TRUE(std::holds_alternative<Call>(accepted));
  // The levels are counted from the argument's own value; the objects around it do not use up any
  // of the limit. Comparing the dump shows that nothing was cut off.
  EXPECT_EQ(std::get<Call>(accepted).args["payload"].dump(), nested(kMaxArgumentNesting));

  // One level more, or a million (which once overflowed the stack while being copied).
  for (const int levels : {kMaxArgumentNesting + 1, 1000000}) {
    auto refused = parseCall(call(R"({"event": "e", "payload": )" + nested(levels) + "}"));
    ASSERT_TRUE(std::holds_alternative<ProtocolError>(refused)) << levels;
    // The refusal still carries the id, so the caller's pending call can be answered.
    EXPECT_EQ(std::get<ProtocolError>(refused).id, 9u);
    // The 64 is spelled out here, so a change of kMaxArgumentNesting needs a change of this text
    // as well.
    EXPECT_EQ(std::get<ProtocolError>(refused).message,
              "invalid args `payload` for command `emit`: nested deeper than 64 levels");
  }
  // Objects count like arrays: 100 of them inside each other exceed the limit, and the message
  // names the argument they came in.
  const std::string objects = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += R"({"a":)";
    return text + "1" + std::string(100, '}');
  }();
  auto refusedObjects = parseCall(call(R"({"options": )" + objects + "}"));
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(refusedObjects));
  EXPECT_NE(std::get<ProtocolError>(refusedObjects).message.find("invalid args `options`"),
            std::string::npos);
  // Deep nesting outside the arguments is a malformed message.
  auto elsewhere = parseCall(R"({"id": 2, "name": "x", "extra": )" + nested(500) + "}");
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(elsewhere));
  EXPECT_NE(std::get<ProtocolError>(elsewhere).message.find("nested deeper"), std::string::npos);
}

TEST(Protocol, RefusesOversizedMessagesUnread) {
  // One byte over the limit and nothing but spaces. Parsing it would report bad JSON, so the `too
  // large` message shows that the size is checked first.
  const std::string huge(kMaxMessageBytes + 1, ' ');
  auto parsed = parseCall(huge);
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(parsed));
  EXPECT_NE(std::get<ProtocolError>(parsed).message.find("too large"), std::string::npos);
}

TEST(Protocol, RepliesSurviveInvalidUtf8) {
  // The byte 0xff occurs nowhere in valid UTF-8, yet the reply has to remain JSON that the other
  // side can parse.
  const std::string reply = replyOk(1, Json(std::string("bad \xff byte")));
  EXPECT_TRUE(Json::accept(reply));
  // Compares parsed values, so key order and spacing in the text do not matter.
  EXPECT_EQ(Json::parse(replyError(2, "nope")),
            (Json{{"kind", "reply"}, {"id", 2}, {"ok", false}, {"error", "nope"}}));
}
