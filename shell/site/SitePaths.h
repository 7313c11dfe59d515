#pragma once
// Paths of the embedded site: how a request path finds a file, what type a file is served as,
// and the content security policy every page carries.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::site {

/// Resolves a request path against the site, first hit wins: the path itself, the path with
/// ".html", the path with "/index.html", then "/index.html". A path that is not plain (bad
/// percent-encoding, "." or ".." segments, backslashes, NUL) is not found.
std::optional<std::string> resolvePath(std::string_view requestPath,
                                       const std::function<bool(std::string_view)>& exists);

/// Percent-decodes a URL path; std::nullopt when the encoding is broken.
std::optional<std::string> percentDecode(std::string_view text);

/// The content type a site file is served with.
std::string contentTypeFor(std::string_view path);

struct PolicyOrigins {
  std::string productWebOrigin;
  std::string backendUrl;
  std::string speechHost;
};

/// Scripts only from the application itself (no inline script, no eval); connections only to
/// the product web origin, the backend and the speech host.
std::string contentSecurityPolicy(const PolicyOrigins& origins);

/// Puts the policy into an HTML page as the first element of its head.
std::string withPolicyMeta(std::string_view html, std::string_view policy);

}  // namespace quillory::site
