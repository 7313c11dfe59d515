/*
 * Registers the operations that pages call for application facts, opening addresses and folders,
 * exit and restart, and the current deep link. Each handler checks its arguments first and returns
 * an error or a JSON value, with null standing for plain success. DeepLinkService holds the links
 * in memory, and the handler reads them anew at each call. Exit and restart go through the
 * callbacks in ProcessControl, so this code does not end the process itself.
 */
#include "process/ProcessOperations.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

#include "app/Identity.h"
#include "process/DeepLinks.h"

namespace quillory::process {

Q_LOGGING_CATEGORY(lcProcess, "quillory.process")

using bridge::Args;
using bridge::CallContext;
using bridge::Json;

bool openerAllows(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme();
  if (scheme == "http" || scheme == "https") return !parsed.host().isEmpty();
  return scheme == "mailto" || scheme == "tel";
}

void DeepLinkService::setLaunchArguments(const QStringList& arguments) {
  current_.clear();
  for (const QString& argument : arguments) {
    // data() can be used as a C string here only because the prefix views a string literal, which
    // ends in a null character.
    if (argument.startsWith(QLatin1String(kDeepLinkPrefix.data()))) {
      current_.push_back(argument.toStdString());
    }
  }
}

// Replaces the whole list, so launch links are no longer reported once another link has been
// opened.
void DeepLinkService::opened(const std::string& url) { current_ = {url}; }

Json DeepLinkService::current() const {
  // Without a link the page gets null rather than an empty list; otherwise it gets an array, even
  // for a single link.
  if (current_.empty()) return nullptr;
  return current_;
}

void registerProcessOperations(bridge::Dispatcher& d, const DeepLinkService& deepLinks,
                               ProcessControl process) {
  // The handler keeps its own copy of value, because it runs long after this function has
  // returned. The dispatcher reference is used only during registration.
  const auto constant = [&d](const std::string& name, Json value) {
    d.addShellOperation(
        name, [value](const CallContext&, const Args&) -> Expected<Json> { return value; },
        bridge::Grant::MainAndOverlay);
  };
  constant("app.name", app::kProductName);
  constant("app.version", app::kVersion);
  constant("app.identifier", app::kIdentifier);
  constant("app.shell_version", std::string("Qt ") + qVersion());
  constant("app.bundle_type", "deb");
  // Application-level listeners (theme, focus) have no sources on this shell yet.
  constant("app.register_listener", nullptr);
  constant("app.remove_listener", nullptr);

  d.addShellOperation(
      "opener.open_url",
      [](const CallContext&, const Args& args) -> Expected<Json> {
        auto url = args.string("url");
        if (!url) return Error{url.error()};
        if (!openerAllows(*url)) return fail("Not allowed to open url " + *url);
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(*url)))) {
          return fail("failed to open url");
        }
        return Json(nullptr);
      },
      bridge::Grant::MainAndOverlay);
  d.addShellOperation(
      "opener.reveal_item_in_dir",
      [](const CallContext&, const Args& args) -> Expected<Json> {
        auto path = args.string("path");
        if (!path) return Error{path.error()};
        const QFileInfo info(QString::fromStdString(*path));
        // A relative path is refused, as it would depend on the process's working directory.
        if (!info.isAbsolute() || !info.exists()) {
          return fail("path not found: " + *path);
        }
        // Opens the folder that holds the item: for /home/a/notes.txt that is /home/a. The item
        // itself is not selected.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()))) {
          return fail("failed to reveal " + *path);
        }
        return Json(nullptr);
      },
      bridge::Grant::MainAndOverlay);

  // Both answer first, then act, so the page sees its call complete.
  d.addShellOperation(
      "process.exit",
      [process](const CallContext&, const Args& args) -> Expected<Json> {
        std::int64_t code = 0;
        if (args.has("code")) {
          // A missing code means 0, but one that is present and outside -255 to 255 is an error
          // and nothing exits.
          auto value = args.integer("code", -255, 255);
          if (!value) return Error{value.error()};
          code = *value;
        }
        qCInfo(lcProcess) << "exit requested with code" << code;
        // A zero timer fires from the event loop, after this handler has returned its result. The
        // lambda copies process and code, since the handler's locals are gone by then.
        QTimer::singleShot(0, [process, code] { process.exit(static_cast<int>(code)); });
        return Json(nullptr);
      },
      bridge::Grant::MainAndOverlay);
  d.addShellOperation(
      "process.restart",
      [process](const CallContext&, const Args&) -> Expected<Json> {
        qCInfo(lcProcess) << "restart requested";
        QTimer::singleShot(0, [process] { process.restart(); });
        return Json(nullptr);
      },
      bridge::Grant::MainAndOverlay);

  // deepLinks is captured by reference, so the service must outlive the registered operation.
  d.addShellOperation(
      "deep_link.get_current",
      [&deepLinks](const CallContext&, const Args&) -> Expected<Json> {
        return deepLinks.current();
      },
      bridge::Grant::MainAndOverlay);
}

}  // namespace quillory::process
