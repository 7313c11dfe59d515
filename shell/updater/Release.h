#pragma once
// What an update check reads and what a downloaded package must prove: the manifest, version
// order, the addresses updates may come from and the package name a signature vouches for.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/Expected.h"

namespace quillory::updater {

/// Whether version `a` is newer than `b`: dot-separated decimal parts after one optional leading
/// "v", missing parts counting 0; anything unreadable is never newer.
bool isVersionNewer(std::string_view a, std::string_view b);

/// The version without one leading "v" or "V", trimmed.
std::string plainVersion(std::string_view version);

/// Updates come over https; plain http only from this machine (the local update server).
bool updateUrlAllowed(std::string_view url);

/// The manifest's entry for this machine, as offered by a check.
struct Offer {
  std::string version;  // without a leading "v"
  std::string notes;
  std::string pubDate;
  std::string url;
  std::string signatureFile;  // the signature file's text
  nlohmann::json manifest;
};

inline constexpr std::string_view kInvalidReleaseJson =
    "Could not fetch a valid release JSON from the remote";

/// Reads a manifest body for `platformKey`; no offer when its version is not newer than
/// `installedVersion`.
Expected<std::optional<Offer>> readManifest(std::string_view body, std::string_view platformKey,
                                            std::string_view installedVersion);

/// The package file name a release is published under.
std::string packageFileName(std::string_view version, std::string_view platformKey);

/// Checks that a verified trusted comment names the package of `expectedVersion` for
/// `platformKey` ("file:Quillory_{version}_{platform}.tar.gz" among its tab-separated fields).
Expected<std::monostate> checkTrustedComment(std::string_view trustedComment,
                                             std::string_view expectedVersion,
                                             std::string_view platformKey);

}  // namespace quillory::updater
