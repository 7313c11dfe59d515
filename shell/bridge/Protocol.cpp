#include "bridge/Protocol.h"

#include <limits>

namespace quillory::bridge {

namespace {
constexpr std::size_t kMaxNameBytes = 256;
constexpr std::uint64_t kMaxSafeId = (std::uint64_t{1} << 53) - 1;  // exact in a JS number

// Non-UTF-8 text in a reply would make dump() throw; replace rather than fail.
std::string dumpLenient(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

std::variant<Call, ProtocolError> parseCall(std::string_view text) {
  if (text.size() > kMaxMessageBytes) {
    return ProtocolError{std::nullopt, "message too large (" + std::to_string(text.size()) +
                                           " bytes, limit " + std::to_string(kMaxMessageBytes) +
                                           ")"};
  }
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return ProtocolError{std::nullopt, "malformed message: not JSON"};
  if (!message.is_object()) return ProtocolError{std::nullopt, "malformed message: not an object"};

  const auto idIt = message.find("id");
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
  if (argsIt != message.end() && !argsIt->is_null()) {
    if (!argsIt->is_object()) {
      return ProtocolError{
          call.id, "invalid args for command `" + call.name + "`: arguments must be a JSON object"};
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
