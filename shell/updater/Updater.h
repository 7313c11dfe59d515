#pragma once
// The updater service: checks the manifest, downloads the package for this machine with
// progress, verifies it against the build's public key, and installs it in place of the running
// application's folder. Everything here runs on the main thread; hashing and unpacking run on
// worker threads and report back to it.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Expected.h"
#include "updater/Minisign.h"
#include "updater/Release.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace quillory::updater {

struct UpdaterSettings {
  std::string endpoint;                     // the manifest's address
  std::string publicKey;                    // Base64 of the minisign public key file
  std::string installedVersion;             // the running build's version
  std::string platformKey;                  // the manifest's key for this machine
  std::filesystem::path applicationFolder;  // replaced as a whole by an install
  std::string executableName;               // must be in a package's application folder
  std::filesystem::path downloadFolder;
};

inline constexpr std::int64_t kMaxPackageBytes = std::int64_t{1} << 30;

/// Hashes a package file and checks its signature and that the signature names the package of
/// `version`. Runs on any thread.
Expected<std::monostate> verifyPackageFile(const std::filesystem::path& file, const PublicKey& key,
                                           const std::string& signatureFile,
                                           const std::string& version,
                                           const std::string& platformKey);

class Updater : public QObject {
 public:
  using Json = nlohmann::json;
  /// The update found ({rid, currentVersion, version, date, body, rawJson}) or null.
  using CheckDone = std::function<void(const Expected<Json>&)>;
  /// Download events: {"event": "Started", "data": {"contentLength": n | null}},
  /// {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
  using ProgressSink = std::function<void(const Json& event)>;
  using Done = std::function<void(const Expected<std::monostate>&)>;

  Updater(UpdaterSettings settings, QNetworkAccessManager& network, QObject* parent = nullptr);
  ~Updater() override;

  /// Checks the manifest. Calls made while a check runs share its answer.
  void check(CheckDone done);
  /// Downloads and verifies the update `rid` from an earlier check.
  void download(std::uint64_t rid, ProgressSink progress, Done done);
  /// Installs the downloaded update `rid`; the restart is the caller's. The package is dropped
  /// either way. Downloads are removed when the updater ends.
  void install(std::uint64_t rid, Done done);

 private:
  struct Pending {
    Offer offer;
    std::filesystem::path file;
    bool downloading = false;
    bool downloaded = false;
    bool installing = false;
  };

  void finishCheck(const Expected<Json>& outcome);
  void startDownload(std::uint64_t rid, Pending& update, ProgressSink progress, Done done);
  [[nodiscard]] QNetworkReply* get(const std::string& url, const char* accept);

  UpdaterSettings settings_;
  QNetworkAccessManager& network_;
  std::optional<PublicKey> key_;
  std::string keyError_;
  std::vector<CheckDone> checkWaiters_;
  std::map<std::uint64_t, Pending> updates_;
  std::uint64_t nextRid_ = 1;
};

}  // namespace quillory::updater
