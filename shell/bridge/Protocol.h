#pragma once
// The bridge's wire format between a page and the shell.
//   page → shell: {"id": <non-negative integer>, "name": <string>, "args": <object, optional>}
//   shell → page: {"kind": "reply", "id": …, "ok": true, "value": …}
//                 {"kind": "reply", "id": …, "ok": false, "error": <string>}
//                 {"kind": "event", "event": <string>, "payload": …}
//                 {"kind": "error", "error": <string>}   (a message that carried no usable id)
// A reply ready while the shell handles the message travels back as the channel's answer to the
// post (BridgeHost::post); replies that come later, and events, are messages of their own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quillory::bridge {

using Json = nlohmann::json;

/// Messages larger than this are refused without being parsed.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{8} * 1024 * 1024;

/// How deeply an argument's value may nest arrays and objects. Deeper messages are refused
/// while they are parsed, before anything recursive (copies, replies) meets them.
inline constexpr int kMaxArgumentNesting = 64;

struct Call {
  std::uint64_t id = 0;
  std::string name;
  Json args = Json::object();
};

struct ProtocolError {
  std::optional<std::uint64_t> id;  // known when the message got far enough to name one
  std::string message;
};

/// Parses one message from a page. Never throws.
[[nodiscard]] std::variant<Call, ProtocolError> parseCall(std::string_view text);

[[nodiscard]] std::string replyOk(std::uint64_t id, const Json& value);
[[nodiscard]] std::string replyError(std::uint64_t id, const std::string& error);
[[nodiscard]] std::string eventMessage(const std::string& event, const Json& payload);
[[nodiscard]] std::string protocolErrorMessage(const std::string& error);

}  // namespace quillory::bridge
