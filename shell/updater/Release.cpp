/*
 * Decides whether a manifest offers an update for this machine and whether a signed comment names
 * the expected package. readManifest() takes the untyped JSON through version, platform, address
 * and signature checks, and fills an Offer only if all of them pass. The offer's version later
 * goes into packageFileName(), which checkTrustedComment() compares with what was signed. Nothing
 * here touches the network or keeps state.
 */
#include "updater/Release.h"

#include <QHostAddress>
#include <QUrl>

#include "updater/Minisign.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace quillory::updater {

namespace {

// Splits "v1.10.0" into {1, 10, 0}. An empty part ("1..2", "1."), a suffix ("1.0-beta") or a
// number too large for the type makes the whole version unreadable.
std::optional<std::vector<unsigned long long>> versionParts(std::string_view text) {
  const std::string plain = plainVersion(text);
  if (plain.empty()) return std::nullopt;
  std::vector<unsigned long long> parts;
  std::string_view rest = plain;
  while (true) {
    const auto dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops quietly at the first non-digit, so the end position must be checked too:
    // "0-beta" would otherwise read as 0.
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
      return std::nullopt;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    rest.remove_prefix(dot + 1);
  }
}

// A missing key and a value that is not a string both come out as an empty string, so callers need
// only one test.
std::string text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string plainVersion(std::string_view version) {
  const auto first = version.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  version = version.substr(first, version.find_last_not_of(" \t\r\n") - first + 1);
  if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
  return std::string(version);
}

bool isVersionNewer(std::string_view a, std::string_view b) {
  const auto left = versionParts(a);
  const auto right = versionParts(b);
  if (!left || !right) return false;
  // Compares numbers from the left, filling the shorter version with zeros: 1.10 is newer than
  // 1.9.3 because 10 > 9, and 1.2 equals 1.2.0, which is not newer.
  for (std::size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
    const auto x = i < left->size() ? (*left)[i] : 0;
    const auto y = i < right->size() ? (*right)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

bool updateUrlAllowed(std::string_view url) {
  const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                    QUrl::StrictMode);
  // Credentials in an address are refused for https as well as http.
  if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) return false;
  if (parsed.scheme() == QLatin1String("https")) return true;
  if (parsed.scheme() != QLatin1String("http")) return false;
  if (parsed.host() == QLatin1String("localhost")) return true;
  const QHostAddress address(parsed.host());
  return !address.isNull() && address.isLoopback();
}

Expected<std::optional<Offer>> readManifest(std::string_view body, std::string_view platformKey,
                                            std::string_view installedVersion) {
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
  // fails the test below.
  const auto manifest = nlohmann::json::parse(body, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string() ||
      !manifest.contains("platforms") || !manifest["platforms"].is_object()) {
    return fail(std::string(kInvalidReleaseJson));
  }
  Offer offer;
  offer.version = plainVersion(manifest["version"].get<std::string>());
  // Comes before the platform lookup, so an installation that is up to date gets "no offer" and
  // not an error when its platform is missing from the manifest.
  if (!isVersionNewer(offer.version, installedVersion)) return std::optional<Offer>();

  const auto& platforms = manifest["platforms"];
  const auto entry = platforms.find(std::string(platformKey));
  if (entry == platforms.end()) {
    return fail("the platform `" + std::string(platformKey) +
                "` was not found in the response `platforms` object");
  }
  offer.url = entry->is_object() ? text(*entry, "url") : std::string();
  const std::string signature = entry->is_object() ? text(*entry, "signature") : std::string();
  // Address and signature are required, while missing notes or a missing date merely stay empty.
  if (offer.url.empty() || signature.empty()) return fail(std::string(kInvalidReleaseJson));
  if (!updateUrlAllowed(offer.url)) {
    return fail("the update package address must use https: " + offer.url);
  }
  // Only the outer Base64 is removed here. The signature file's own layout is checked when the
  // package is verified.
  auto signatureFile = decodeBase64(signature);
  if (!signatureFile) return fail("the update signature is not Base64");
  offer.signatureFile = std::move(signatureFile).value();
  offer.notes = text(manifest, "notes");
  offer.pubDate = text(manifest, "pub_date");
  offer.manifest = manifest;
  return std::optional<Offer>(std::move(offer));
}

std::string packageFileName(std::string_view version, std::string_view platformKey) {
  return "Quillory_" + std::string(version) + "_" + std::string(platformKey) + ".tar.gz";
}

Expected<std::monostate> checkTrustedComment(std::string_view trustedComment,
                                             std::string_view expectedVersion,
                                             std::string_view platformKey) {
  // The names are compared as text, so a manifest version "1.2" does not match a package signed as
  // "1.2.0", although the two count as equal in version order.
  const std::string expected = "file:" + packageFileName(expectedVersion, platformKey);
  std::string_view rest = trustedComment;
  while (true) {
    const auto tab = rest.find('\t');
    // A field must match as a whole: in "timestamp:5\tfile:NAME" the second field matches, but
    // "file:NAME.old" would not.
    if (rest.substr(0, tab) == expected) return std::monostate{};
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  return fail("the signature vouches for another package than " +
              packageFileName(expectedVersion, platformKey));
}

}  // namespace quillory::updater
