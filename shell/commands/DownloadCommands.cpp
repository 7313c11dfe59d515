// The download operations, for the main window only: `download.begin {fileName}` answers an id,
// `download.append {id, data}` adds base64 bytes, `download.finish {id}` answers the saved
// file's path once it exists, `download.cancel {id}` drops an unfinished download.
#include <functional>
#include <limits>
#include <memory>

#include "commands/Downloads.h"
#include "commands/NativeCommands.h"

namespace quillory::commands {

using bridge::Args;
using bridge::CallContext;
using bridge::Json;

namespace {

using IdHandler = std::function<Expected<Json>(std::uint64_t, const Args&)>;

/// Reads the download's `id` before `handler` runs.
bridge::SyncHandler withDownloadId(IdHandler handler) {
  return [handler = std::move(handler)](const CallContext&, const Args& args) -> Expected<Json> {
    auto id = args.integer("id", 1, std::numeric_limits<std::int64_t>::max());
    if (!id) return Error{id.error()};
    return handler(static_cast<std::uint64_t>(*id), args);
  };
}

}  // namespace

void registerDownloadOperations(bridge::Dispatcher& d) {
  auto folder = std::make_shared<DownloadFolder>();
  constexpr auto grant = bridge::Grant::MainWindow;
  d.addShellOperation(
      "download.begin",
      [folder](const CallContext&, const Args& args) -> Expected<Json> {
        auto name = args.string("fileName");
        if (!name) return Error{name.error()};
        auto id = folder->begin(*name);
        if (!id) return Error{id.error()};
        return Json(*id);
      },
      grant);
  d.addShellOperation(
      "download.append",
      withDownloadId([folder](std::uint64_t id, const Args& args) -> Expected<Json> {
        auto data = args.string("data");
        if (!data) return Error{data.error()};
        auto appended = folder->append(id, *data);
        if (!appended) return Error{appended.error()};
        return Json(nullptr);
      }),
      grant);
  d.addShellOperation("download.finish",
                      withDownloadId([folder](std::uint64_t id, const Args&) -> Expected<Json> {
                        auto path = folder->finish(id);
                        if (!path) return Error{path.error()};
                        return Json(*path);
                      }),
                      grant);
  d.addShellOperation("download.cancel",
                      withDownloadId([folder](std::uint64_t id, const Args&) -> Expected<Json> {
                        folder->cancel(id);
                        return Json(nullptr);
                      }),
                      grant);
}

}  // namespace quillory::commands
