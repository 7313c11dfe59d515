// Feeds arbitrary page messages through parsing, dispatch and argument validation, the way the
// shell handles them, and checks that every message is answered exactly once with valid JSON.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/Dispatcher.h"
#include "bridge/Protocol.h"
#include "site/SitePaths.h"
#include "windows/WindowOptions.h"

using namespace quillory;
using bridge::Args;
using bridge::CallContext;
using bridge::Json;

namespace {

bridge::Dispatcher makeDispatcher() {
  bridge::Dispatcher d;
  d.addCommand("set_overlay_glass",
               bridge::SyncHandler([](const CallContext&, const Args& a) -> Expected<Json> {
                 auto theme = a.string("theme");
                 if (!theme) return Error{theme.error()};
                 auto opacity = a.integer("opacity", 0, 255);
                 if (!opacity) return Error{opacity.error()};
                 return Json(nullptr);
               }));
  d.addCommand("prepare_overlay_window",
               bridge::SyncHandler([](const CallContext&, const Args& a) -> Expected<Json> {
                 auto stealth = a.boolean("stealth");
                 if (!stealth) return Error{stealth.error()};
                 auto size = a.optionalNumber("size");
                 if (!size) return Error{size.error()};
                 return Json(nullptr);
               }));
  d.addShellOperation("window.create",
                      bridge::SyncHandler([](const CallContext&, const Args& a) -> Expected<Json> {
                        auto options = a.object("options");
                        if (!options) return Error{options.error()};
                        auto parsed = windows::parseWindowOptions(a.command(), *options);
                        if (!parsed) return Error{parsed.error()};
                        return Json(parsed->label);
                      }),
                      bridge::Grant::MainAndOverlay);
  return d;
}

/// How deeply arrays and objects nest in `value`, walked without recursion.
int nesting(const Json& value) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> open{{&value, 0}};
  while (!open.empty()) {
    auto [json, depth] = open.back();
    open.pop_back();
    if (!json->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *json) open.emplace_back(&child, depth + 1);
  }
  return deepest;
}

void checkMessage(const bridge::Dispatcher& dispatcher, std::string_view text) {
  auto parsed = bridge::parseCall(text);
  int answers = 0;
  if (const auto* call = std::get_if<bridge::Call>(&parsed)) {
    // Accepted arguments are never nested deeper than the limit (each argument adds one level).
    if (nesting(call->args) > bridge::kMaxArgumentNesting + 1) std::abort();
    for (const char* label : {"main", "other"}) {
      answers = 0;
      dispatcher.dispatch(CallContext{label, 1}, *call, [&answers](std::string reply) {
        ++answers;
        if (!Json::accept(reply)) std::abort();
      });
      if (answers != 1) std::abort();
    }
  } else {
    const auto& error = std::get<bridge::ProtocolError>(parsed);
    const std::string reply = error.id ? bridge::replyError(*error.id, error.message)
                                       : bridge::protocolErrorMessage(error.message);
    if (!Json::accept(reply)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bridge::Dispatcher dispatcher = makeDispatcher();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkMessage(dispatcher, text);
  // The same bytes as an argument wrapped in up to ~4000 levels of arrays, deeper than an
  // input of the fuzzer's own length could nest.
  if (size > 0) {
    const std::size_t levels = std::size_t{data[0]} * 16;
    checkMessage(dispatcher, R"({"id":7,"name":"set_overlay_glass","args":{"theme":)" +
                                 std::string(levels, '[') + std::string(text.substr(1)) +
                                 std::string(levels, ']') + "}}");
  }
  // The same bytes as a site path: resolution never escapes or crashes.
  auto resolved = site::resolvePath(text, [](std::string_view p) { return p == "/desktop.html"; });
  if (resolved && *resolved != "/desktop.html") std::abort();
  return 0;
}
