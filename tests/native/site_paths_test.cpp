/*
 * Checks how request paths turn into files of the site, which content type a file gets, and what
 * security policy its pages carry. Paths are resolved against a fixed set of names in memory
 * instead of a folder, so the cases show the lookup rules alone. That constant set is all the
 * tests share.
 */
#include <gtest/gtest.h>

#include <set>

#include "site/SitePaths.h"

using namespace quillory::site;

namespace {
// The transparent std::less<> lets contains take a string_view without building a string.
const std::set<std::string, std::less<>> kSite = {
    "/desktop.html",      "/desktop-auth.html", "/desktop-auth/success.html", "/404.html",
    "/audio/pcm-worklet", "/static/app-1.js",   "/docs/index.html",           "/a b.txt"};

std::optional<std::string> resolve(std::string_view path) {
  return resolvePath(path, [](std::string_view p) { return kSite.contains(p); });
}
}  // namespace

// An exact name is found as it is, then .html or /index.html may complete it, and a trailing slash
// makes no difference. The root is not found because the set has no /index.html.
TEST(SitePaths, ResolvesInOrder) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/desktop", "/desktop.html"},
      {"/desktop.html", "/desktop.html"},
      {"/desktop/", "/desktop.html"},
      {"/desktop-auth", "/desktop-auth.html"},
      {"/desktop-auth/success", "/desktop-auth/success.html"},
      {"/audio/pcm-worklet", "/audio/pcm-worklet"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/", std::nullopt},
      {"/api/releases/version", std::nullopt},
      {"/nope", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(resolve(path), expected) << path;
}

// Several of these would reach /desktop.html if dots were collapsed, so they must be refused
// rather than tidied. %252e is decoded once, to the literal text %2e; a second decoding would turn
// it into a dot. %zz and %2 are broken escapes.
TEST(SitePaths, PathsThatTryToLeaveTheSiteAreNotFound) {
  for (const char* path :
       {"/../desktop.html", "/static/../desktop.html", "/%2e%2e/desktop.html", "/%2E%2E/desktop",
        "/static/%2e%2e%2fdesktop.html", "/%252e%252e/desktop.html", "/static/..%5cdesktop.html",
        "/./desktop.html", "/desktop.html%00", "/%zz", "/%2", "desktop.html", ""}) {
    EXPECT_EQ(resolve(path), std::nullopt) << path;
  }
}

// Extensions match in either case. The worklet has none and still needs a script type, while an
// unknown name falls back to plain bytes.
TEST(SitePaths, ContentTypes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/desktop.html", "text/html; charset=utf-8"},
      {"/static/a.JS", "text/javascript; charset=utf-8"},
      {"/audio/pcm-worklet", "text/javascript; charset=utf-8"},
      {"/static/font.woff2", "font/woff2"},
      {"/logo-icon.svg", "image/svg+xml"},
      {"/page.txt", "text/plain; charset=utf-8"},
      {"/blob", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

// An https address yields both an https and a wss source, with its trailing slash dropped; a bare
// host and port yields wss only.
TEST(SitePaths, PolicyAllowsOnlyOwnScriptsAndConfiguredHosts) {
  const std::string policy = contentSecurityPolicy(
      {"https://web.example/", "https://backend.example", "speech.example:443"});
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self' https://web.example wss://web.example "
                        "https://backend.example wss://backend.example wss://speech.example:443"),
            std::string::npos)
      << policy;

  // The tag goes directly after the opening head tag because a policy in a meta element governs
  // only what follows it.
  const std::string page = withPolicyMeta("<html><head><title>x</title></head></html>", "P");
  EXPECT_EQ(page,
            "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"P\"><title>"
            "x</title></head></html>");
}
