/*
 * Finds, downloads and installs updates in three steps that callers must take in order: check(),
 * download(), install(). A successful check stores the offer in updates_ under a new id, and the
 * other two steps find it by that id and move its flags along. Network handlers and callbacks run
 * on the updater's own thread, while hashing and unpacking go to the thread pool with copies of
 * what they need, so updates_ needs no lock. The package is verified after download and again just
 * before it is unpacked.
 */
#include "updater/Updater.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QUrl>

#include <fstream>
#include <memory>

#include "platform/UpdateInstall.h"
#include "updater/PackageArchive.h"

namespace quillory::updater {

Q_LOGGING_CATEGORY(lcUpdater, "quillory.updater")

namespace fs = std::filesystem;

namespace {

// This limits the time without any data arriving, not the whole transfer, so a slow but steady
// download of a large package is not cut off.
constexpr int kTransferTimeoutMs = 30000;
// 1 MiB.
constexpr qint64 kMaxManifestBytes = 1 << 20;

/// Runs `job` on a worker thread and hands its outcome to `then` on `owner`'s thread; dropped
/// when `owner` is gone by then.
template <typename Job, typename Then>
void inBackground(QObject* owner, Job job, Then then) {
  QPointer<QObject> guard(owner);
  QThreadPool::globalInstance()->start([guard, job = std::move(job), then = std::move(then)] {
    auto outcome = job();
    if (!guard) return;
    // Queued, so `then` runs from the event loop of the owner's thread and may touch its members.
    QMetaObject::invokeMethod(
        guard.data(), [then, outcome = std::move(outcome)] { then(outcome); },
        Qt::QueuedConnection);
  });
}

std::string replyError(QNetworkReply& reply) { return reply.errorString().toStdString(); }

// 0 when no HTTP response arrived, as the missing attribute converts to 0.
int httpStatus(QNetworkReply& reply) {
  return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Runs on a worker thread and therefore takes everything it needs as arguments. Until the swap,
// the installed application is left alone, so an earlier failure costs only the staging folder.
Expected<std::monostate> installPackage(const fs::path& package, const PublicKey& key,
                                        const Offer& offer, const UpdaterSettings& settings) {
  // Verified once more because the file has been lying on disk since the download and may have
  // changed.
  auto verified =
      verifyPackageFile(package, key, offer.signatureFile, offer.version, settings.platformKey);
  if (!verified) return verified;
  const fs::path installed = settings.applicationFolder;
  // A sibling of the installed folder: /opt/App gives /opt/.App.update-<random number>. Sharing
  // the parent lets the swap work between neighbours, and the random part keeps clear of leftovers
  // from an interrupted install.
  const fs::path staging =
      installed.parent_path() / ("." + installed.filename().string() + ".update-" +
                                 std::to_string(QRandomGenerator::global()->generate64()));
  std::error_code error;
  // Also shows early, before anything is unpacked, whether the parent folder can be written to.
  fs::create_directory(staging, error);
  if (error) {
    return fail("cannot write beside the installed application: " + error.message());
  }
  const auto cleanUp = [&staging] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  auto unpacked = extractPackage(package, staging);
  if (!unpacked) {
    cleanUp();
    return Error{unpacked.error()};
  }
  const fs::path executable = *unpacked / settings.executableName;
  // Checked before the swap, so that a package without a runnable program never replaces a working
  // one. The execute bit comes from the archive, which extractPackage() preserves for the owner.
  if (!fs::is_regular_file(executable, error) ||
      (fs::status(executable, error).permissions() & fs::perms::owner_exec) == fs::perms::none) {
    cleanUp();
    return fail("the update package holds no " + settings.executableName + " executable");
  }
  auto swapped = platform::swapApplicationFolder(*unpacked, installed);
  cleanUp();  // the old application, or the unpacked one when the swap failed
  return swapped;
}

}  // namespace

// Parses the signature first, so a malformed one fails before the file is read. Then it hashes the
// file in 1 MiB pieces, checks the signatures and last the name in the trusted comment.
Expected<std::monostate> verifyPackageFile(const fs::path& file, const PublicKey& key,
                                           const std::string& signatureFile,
                                           const std::string& version,
                                           const std::string& platformKey) {
  auto signature = parseSignatureFile(signatureFile);
  if (!signature) return Error{signature.error()};
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read the downloaded update");
  PackageHasher hasher;
  std::vector<char> buffer(1 << 20);
  // The last read comes up short and sets the fail state, but its bytes are still hashed before
  // the loop ends. A file of 2.5 MiB is read as 1, 1 and 0.5.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reaching the end sets the fail bit too, so only bad() tells a real read error from a normal
  // end.
  if (in.bad()) return fail("cannot read the downloaded update");
  auto comment = verifyPackage(key, *signature, hasher.finish());
  if (!comment) return Error{comment.error()};
  // A valid signature alone says only that the key's owner signed this package. The name check
  // stops an older signed package from being offered under a newer version.
  return checkTrustedComment(*comment, version, platformKey);
}

Updater::Updater(UpdaterSettings settings, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), network_(network) {
  // A bad key does not stop construction; the message is kept and reported by each check(). Since
  // no offer is stored without a key, the later steps can use *key_ without testing it.
  auto key = parsePublicKeySetting(settings_.publicKey);
  if (key) {
    key_ = *key;
  } else {
    keyError_ = key.error();
  }
}

// Removes downloads that were never installed. The file path is empty for offers whose download
// was not started.
Updater::~Updater() {
  for (const auto& [rid, update] : updates_) {
    std::error_code ignored;
    if (!update.file.empty()) fs::remove(update.file, ignored);
  }
}

QNetworkReply* Updater::get(const std::string& url, const char* accept) {
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setRawHeader("Accept", accept);
  // With this policy a redirect waits until redirectAllowed() is emitted, which gives the handler
  // below the chance to refuse it.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  // A cached manifest could hide a new release.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(kTransferTimeoutMs);
  QNetworkReply* reply = network_.get(request);
  // A redirect must keep to the same rules as the address it came from.
  connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (updateUrlAllowed(target.toString().toStdString())) {
      emit reply->redirectAllowed();
    } else {
      qCWarning(lcUpdater) << "refused a redirect to" << target.toString();
      // An aborted reply still emits finished, with an error, so the caller's own handler reports
      // the failure.
      reply->abort();
    }
  });
  return reply;
}

void Updater::check(CheckDone done) {
  checkWaiters_.push_back(std::move(done));
  // Only the first caller starts a request; those that arrive while it runs wait for the same
  // outcome.
  if (checkWaiters_.size() > 1) return;
  if (!key_) return finishCheck(fail(keyError_));
  if (!updateUrlAllowed(settings_.endpoint)) {
    return finishCheck(fail("the update endpoint must use https: " + settings_.endpoint));
  }
  QNetworkReply* reply = get(settings_.endpoint, "application/json");
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    const int status = httpStatus(*reply);
    if (reply->error() != QNetworkReply::NoError) {
      return finishCheck(fail(std::string(kInvalidReleaseJson) + " (" + replyError(*reply) + ")"));
    }
    // 204 is the server's way of saying that there is no update; callers get a JSON null, as they
    // do for a version that is not newer.
    if (status == 204) return finishCheck(Json(nullptr));
    // Reads one byte more than allowed, so that a body over the limit can be told from one that
    // just fits.
    const QByteArray body = reply->read(kMaxManifestBytes + 1);
    if (status != 200 || body.size() > kMaxManifestBytes) {
      return finishCheck(
          fail(std::string(kInvalidReleaseJson) + " (HTTP status " + std::to_string(status) + ")"));
    }
    auto offer =
        readManifest(body.toStdString(), settings_.platformKey, settings_.installedVersion);
    if (!offer) return finishCheck(Error{offer.error()});
    if (!*offer) return finishCheck(Json(nullptr));
    // Each offer gets a new id, and offers from earlier checks stay usable under theirs.
    const std::uint64_t rid = nextRid_++;
    const Offer& o = **offer;
    // Has to be built before the offer is moved into updates_ below, because `o` refers into it.
    Json update = {{"rid", rid},           {"currentVersion", settings_.installedVersion},
                   {"version", o.version}, {"date", o.pubDate},
                   {"body", o.notes},      {"rawJson", o.manifest}};
    updates_[rid] = Pending{std::move(offer).value().value(), {}, false, false};
    finishCheck(std::move(update));
  });
}

void Updater::finishCheck(const Expected<Json>& outcome) {
  if (!outcome) qCWarning(lcUpdater) << "update check failed:" << outcome.error().c_str();
  // The list is emptied before the callbacks run, so a callback that calls check() starts a new
  // request instead of joining the one that has just ended.
  auto waiters = std::move(checkWaiters_);
  checkWaiters_.clear();
  for (const auto& waiter : waiters) waiter(outcome);
}

void Updater::download(std::uint64_t rid, ProgressSink progress, Done done) {
  const auto it = updates_.find(rid);
  if (it == updates_.end()) return done(fail("unknown update " + std::to_string(rid)));
  Pending& update = it->second;
  if (update.downloading) return done(fail("the update is already downloading"));
  // Already downloaded and verified: the caller gets the closing event and success without another
  // transfer.
  if (update.downloaded) {
    progress(Json{{"event", "Finished"}});
    return done(std::monostate{});
  }
  startDownload(rid, update, std::move(progress), std::move(done));
}

void Updater::startDownload(std::uint64_t rid, Pending& update, ProgressSink progress, Done done) {
  std::error_code error;
  fs::create_directories(settings_.downloadFolder, error);
  // Stored before the file is opened, so that the failure path and the destructor know what to
  // remove.
  update.file =
      settings_.downloadFolder / packageFileName(update.offer.version, settings_.platformKey);
  // Shared, because both reply handlers below use the file after this method has returned. The
  // byte count and the started flag are shared for the same reason.
  auto file = std::make_shared<QFile>(QString::fromStdString(update.file.string()));
  if (error || !file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return done(fail("cannot store the update download in " + settings_.downloadFolder.string()));
  }
  // Set only once the file is open, so a storage failure leaves the update free for another try.
  // It stays set until verification has ended, which keeps a second download from overwriting the
  // file meanwhile.
  update.downloading = true;
  QNetworkReply* reply = get(update.offer.url, "application/octet-stream");
  auto received = std::make_shared<qint64>(0);
  auto started = std::make_shared<bool>(false);
  // Sends "Started" at most once, with a null length when the server gave none.
  const auto start = [reply, progress, started] {
    if (*started) return;
    *started = true;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    progress(
        Json{{"event", "Started"},
             {"data",
              {{"contentLength", length.isValid() ? Json(length.toLongLong()) : Json(nullptr)}}}});
  };
  connect(reply, &QNetworkReply::readyRead, this, [=] {
    // The body of an error response must not end up in the package file; the finished handler
    // reports its status.
    if (httpStatus(*reply) != 200) return;
    start();
    const QByteArray chunk = reply->readAll();
    *received += chunk.size();
    // The limit applies to the bytes that really arrived, not to the announced length. A failed or
    // partial write, such as on a full disk, ends the transfer the same way.
    if (*received > kMaxPackageBytes || file->write(chunk) != chunk.size()) {
      reply->abort();
      return;
    }
    progress(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
  });
  connect(reply, &QNetworkReply::finished, this, [=, this] {
    reply->deleteLater();
    // Closing writes out buffered data, which the verification needs because it opens the file
    // anew by its path.
    file->close();
    Pending& pending = updates_.at(rid);
    const auto failed = [&](const std::string& message) {
      pending.downloading = false;
      std::error_code ignored;
      fs::remove(pending.file, ignored);
      qCWarning(lcUpdater) << "update download failed:" << message.c_str();
      done(fail(message));
    };
    const int status = httpStatus(*reply);
    // Tested before the reply's error: going over the limit aborts the reply, and the general
    // network message would hide the reason.
    if (*received > kMaxPackageBytes) return failed("the update package is too large");
    if (reply->error() != QNetworkReply::NoError) {
      return failed("the update download failed: " + replyError(*reply));
    }
    if (status != 200) {
      return failed("the update download failed with HTTP status " + std::to_string(status));
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // With 1000 bytes announced and 600 received the package is incomplete. Without an announced
    // length, the signature check has to catch this.
    if (length.isValid() && length.toLongLong() != *received) {
      return failed("the update download was cut short");
    }
    // For an empty body no data handler has run, so this keeps "Started" ahead of "Finished".
    start();
    // Hashing a large package would block the interface. The job gets copies and does not touch
    // updates_ from the worker thread.
    inBackground(
        this,
        [file = pending.file, key = *key_, offer = pending.offer,
         platform = settings_.platformKey] {
          return verifyPackageFile(file, key, offer.signatureFile, offer.version, platform);
        },
        [this, rid, progress, done](const Expected<std::monostate>& verified) {
          Pending& update = updates_.at(rid);
          update.downloading = false;
          if (!verified) {
            std::error_code ignored;
            fs::remove(update.file, ignored);
            qCWarning(lcUpdater) << "update refused:" << verified.error().c_str();
            return done(verified);
          }
          // The condition install() tests for, set only after the signature and the package name
          // have been checked.
          update.downloaded = true;
          qCInfo(lcUpdater) << "update" << update.offer.version.c_str()
                            << "downloaded and verified";
          progress(Json{{"event", "Finished"}});
          done(verified);
        });
  });
}

void Updater::install(std::uint64_t rid, Done done) {
  const auto it = updates_.find(rid);
  // An id that check() has just handed out is refused as well until its download has been
  // verified.
  if (it == updates_.end() || !it->second.downloaded) {
    return done(fail("the update has not been downloaded"));
  }
  if (it->second.installing) return done(fail("the update is already installing"));
  // Set before the job starts and cleared in its callback, so two installs of one update cannot
  // run at once.
  it->second.installing = true;
  inBackground(
      this,
      [file = it->second.file, key = *key_, offer = it->second.offer, settings = settings_] {
        return installPackage(file, key, offer, settings);
      },
      [this, rid, done](const Expected<std::monostate>& installed) {
        // Installed or refused, the package is not used again: a retry downloads it anew.
        Pending& update = updates_.at(rid);
        update.installing = false;
        update.downloaded = false;
        std::error_code ignored;
        fs::remove(update.file, ignored);
        const std::string& version = update.offer.version;
        if (installed) {
          qCInfo(lcUpdater) << "installed update" << version.c_str();
        } else {
          qCWarning(lcUpdater) << "update install failed:" << installed.error().c_str();
        }
        // Called last, when the flags are reset and the file is gone, so the callback may start a
        // new download of the same id straight away.
        done(installed);
      });
}

}  // namespace quillory::updater
