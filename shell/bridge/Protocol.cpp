/*
 * Turns a page's message text into a checked Call and builds the texts that go back. parseCall
 * tests size, JSON syntax, id, name and then args, and stops at the first failure; once the id is
 * read, later errors carry it so that they can be matched to the call. The message builders share
 * one lenient dump, so badly encoded text in a value does not stop a reply.
 */
#include "bridge/Protocol.h"

#include <limits>

namespace quillory::bridge {

namespace {
constexpr std::size_t kMaxNameBytes = 256;
constexpr std::uint64_t kMaxSafeId = (std::uint64_t{1} << 53) - 1;  // exact in a JS number

// Non-UTF-8 text in a reply would make dump() throw; replace rather than fail.
std::string dumpLenient(const Json& value) {
  // An indent of -1 writes one compact line, and false leaves non-ASCII characters as UTF-8
  // instead of escaping them.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

std::variant<Call, ProtocolError> parseCall(std::string_view text) {
  if (text.size() > kMaxMessageBytes) {
    return ProtocolError{std::nullopt, "message too large (" + std::to_string(text.size()) +
                                           " bytes, limit " + std::to_string(kMaxMessageBytes) +
                                           ")"};
  }
  // Containers open around a value: the message object is 1, its `args` 2, an argument's own
  // value 3. Anything deeper than the limit is dropped as it is read, and the message refused.
  constexpr int kMaxOpen = kMaxArgumentNesting + 2;
  // Updated by the callback's key events, so that when a container opens too deep these still name
  // where it sits.
  std::string member;                  // the message's member being read
  std::string argument;                // the argument being read, inside `args`
  std::optional<std::string> tooDeep;  // the argument (or "" elsewhere) that nested too deeply
  const auto limitDepth = [&](int open, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && open <= 2) {
      (open == 1 ? member : argument) = parsed.get<std::string>();
    } else if ((event == Json::parse_event_t::object_start ||
                event == Json::parse_event_t::array_start) &&
               open >= kMaxOpen) {
      // Only the first offence is kept. With a limit of 64, kMaxOpen is 66: an argument's 64th
      // nested container opens with 65 already open and passes, the 65th opens with 66 and is
      // dropped.
      if (!tooDeep) tooDeep = member == "args" ? argument : "";
      return false;
    }
    return true;
  };
  Json message = Json::parse(text, limitDepth, /*allow_exceptions=*/false);
  if (message.is_discarded()) return ProtocolError{std::nullopt, "malformed message: not JSON"};
  const std::string nesting =
      "nested deeper than " + std::to_string(kMaxArgumentNesting) + " levels";
  // An empty name means that no argument can be blamed, so the message is refused as a whole; the
  // named case waits until the id and command name are known.
  if (tooDeep && tooDeep->empty()) {
    return ProtocolError{std::nullopt, "malformed message: " + nesting};
  }
  if (!message.is_object()) return ProtocolError{std::nullopt, "malformed message: not an object"};

  const auto idIt = message.find("id");
  // -1 is held as a signed number and 1.0 as floating point, so both fail the unsigned test.
  if (idIt == message.end() || !idIt->is_number_unsigned() ||
      idIt->get<std::uint64_t>() > kMaxSafeId) {
    return ProtocolError{std::nullopt, "malformed message: `id` must be a non-negative integer"};
  }
  Call call;
  call.id = idIt->get<std::uint64_t>();

  const auto nameIt = message.find("name");
  if (nameIt == message.end() || !nameIt->is_string() ||
      nameIt->get_ref<const std::string&>().empty()) {
    return ProtocolError{call.id, "malformed message: `name` must be a non-empty string"};
  }
  call.name = nameIt->get<std::string>();
  if (call.name.size() > kMaxNameBytes) {
    return ProtocolError{call.id, "malformed message: `name` is too long"};
  }

  const auto argsIt = message.find("args");
  // A missing or null args keeps the empty object that Call starts with.
  if (argsIt != message.end() && !argsIt->is_null()) {
    if (!argsIt->is_object()) {
      return ProtocolError{
          call.id, "invalid args for command `" + call.name + "`: arguments must be a JSON object"};
    }
    if (tooDeep) {
      return ProtocolError{
          call.id, "invalid args `" + *tooDeep + "` for command `" + call.name + "`: " + nesting};
    }
    call.args = std::move(*argsIt);
  }
  return call;
}

std::string replyOk(std::uint64_t id, const Json& value) {
  return dumpLenient(Json{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", value}});
}

std::string replyError(std::uint64_t id, const std::string& error) {
  return dumpLenient(Json{{"kind", "reply"}, {"id", id}, {"ok", false}, {"error", error}});
}

std::string eventMessage(const std::string& event, const Json& payload) {
  return dumpLenient(Json{{"kind", "event"}, {"event", event}, {"payload", payload}});
}

std::string protocolErrorMessage(const std::string& error) {
  return dumpLenient(Json{{"kind", "error"}, {"error", error}});
}

}  // namespace quillory::bridge
