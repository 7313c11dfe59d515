/*
 * Offers the updater service to the application's pages as shell operations and builds the
 * settings for it. An operation that takes a `rid` reads it first and fails the call if that does
 * not work; after that, the outcome reaches the responder through the updater's callbacks. The
 * handlers hold the updater by reference, so it must outlive every call made through the
 * dispatcher.
 */
#include "updater/UpdaterOperations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <limits>

#include "app/Identity.h"
#include "platform/UpdateInstall.h"
#include "updater/BuildSettings.h"

namespace quillory::updater {

using bridge::Args;
using bridge::CallContext;
using bridge::Json;
using bridge::Responder;

namespace {

// The upper bound is the largest signed 64-bit value and the lower is 1, so the cast to unsigned
// cannot change the number.
Expected<std::uint64_t> rid(const Args& args) {
  auto value = args.integer("rid", 1, std::numeric_limits<std::int64_t>::max());
  if (!value) return Error{value.error()};
  return static_cast<std::uint64_t>(*value);
}

// The sink holds its own copies of the label and id, because it can run after the operation's
// handler has returned.
Updater::ProgressSink progressTo(const WindowEventSink& emitTo, const std::string& label,
                                 std::uint64_t id) {
  return [emitTo, label, id](const Json& event) {
    // The event is const, so the id goes into a copy: {"event": "Finished"} for update 7 is sent
    // as {"event": "Finished", "rid": 7}.
    Json payload = event;
    payload["rid"] = id;
    emitTo(label, kDownloadEvent, payload);
  };
}

Updater::Done answer(const Responder& responder) {
  return [responder](const Expected<std::monostate>& outcome) {
    if (outcome) {
      responder.ok();
    } else {
      responder.fail(outcome.error());
    }
  };
}

}  // namespace

void registerUpdaterOperations(bridge::Dispatcher& d, Updater& updater, WindowEventSink emitTo) {
  d.addShellOperation(
      "updater.check",
      [&updater](const CallContext&, const Args&, const Responder& responder) {
        // Finding no update is a successful outcome holding null, not an error.
        updater.check([responder](const Expected<Json>& outcome) { responder.complete(outcome); });
      },
      bridge::Grant::MainAndOverlay);
  d.addShellOperation(
      "updater.download",
      [&updater, emitTo](const CallContext& context, const Args& args, const Responder& responder) {
        auto id = rid(args);
        if (!id) return responder.fail(id.error());
        updater.download(*id, progressTo(emitTo, context.label, *id), answer(responder));
      },
      bridge::Grant::MainAndOverlay);
  d.addShellOperation(
      "updater.install",
      [&updater](const CallContext&, const Args& args, const Responder& responder) {
        auto id = rid(args);
        if (!id) return responder.fail(id.error());
        updater.install(*id, answer(responder));
      },
      bridge::Grant::MainAndOverlay);
  d.addShellOperation(
      "updater.download_and_install",
      [&updater, emitTo](const CallContext& context, const Args& args, const Responder& responder) {
        auto id = rid(args);
        if (!id) return responder.fail(id.error());
        // Installing starts only from the download's success, since it needs the downloaded
        // package. The responder is answered by the failed download or by the install. The id is
        // captured by value because the local one ends with this handler.
        updater.download(
            *id, progressTo(emitTo, context.label, *id),
            [&updater, id = *id, responder](const Expected<std::monostate>& downloaded) {
              if (!downloaded) return responder.fail(downloaded.error());
              updater.install(id, answer(responder));
            });
      },
      bridge::Grant::MainAndOverlay);
}

UpdaterSettings buildUpdaterSettings() {
  // An install replaces the executable's folder, so a restart starts the new executable.
  const QFileInfo executable(QCoreApplication::applicationFilePath());
  // Folder and name are split from one path: /opt/demo/shell gives /opt/demo and shell.
  return UpdaterSettings{
      .endpoint = std::string(kBuildUpdateEndpoint),
      .publicKey = std::string(kBuildUpdatePublicKey),
      .installedVersion = app::kVersion,
      .platformKey = platform::updatePlatformKey(),
      .applicationFolder = executable.absolutePath().toStdString(),
      .executableName = executable.fileName().toStdString(),
      .downloadFolder =
          (QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/updates")
              .toStdString(),
  };
}

}  // namespace quillory::updater
