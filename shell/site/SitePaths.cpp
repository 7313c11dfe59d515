/*
 * Turns request paths into site paths, names content types and builds the page's security policy.
 * resolvePath decodes the request, rejects paths that are not plain, then tries a few candidates
 * against the caller's existence test. contentSecurityPolicy assembles the policy text from the
 * given origins, and withPolicyMeta puts such a text into a page.
 */
#include "site/SitePaths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quillory::site {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares whole segments between slashes, so "/a/../b" is rejected while "/a..b" passes.
bool isPlainPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 1;
  while (start <= path.size()) {
    // At the last segment find returns npos, which min turns into the path's length; start then
    // moves past the end and the loop stops.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// An origin without its trailing slashes.
std::string trimOrigin(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// Any other scheme gives an empty string, which the policy builder skips.
std::string websocketOrigin(const std::string& httpOrigin) {
  if (httpOrigin.starts_with("https://")) return "wss://" + httpOrigin.substr(8);
  if (httpOrigin.starts_with("http://")) return "ws://" + httpOrigin.substr(7);
  return {};
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be present: "%4" fails because 0 + 2 reaches its size of 2, while "%41"
    // passes and decodes to 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%2e", hi is 2 and lo is 14, which gives 0x2e, a dot.
    out.push_back(static_cast<char>((hi << 4) | lo));
    i += 2;
  }
  return out;
}

std::optional<std::string> resolvePath(std::string_view requestPath,
                                       const std::function<bool(std::string_view)>& exists) {
  // Decoding comes before the path check, so "%2e%2e" is judged as "..".
  auto decoded = percentDecode(requestPath);
  // Decoding twice catches "%252e%252e": the site has no file whose name needs a literal '%'.
  if (!decoded || !isPlainPath(*decoded)) return std::nullopt;
  if (decoded->find('%') != std::string::npos) return std::nullopt;

  std::string base = *decoded;
  // Tried in order, exact path first. "/docs/" gives "/docs/", "/docs.html", "/docs/index.html"
  // and "/index.html". The last one makes an unknown path fall back to the start page, so a plain
  // path finds nothing only when that page is missing as well.
  const std::array<std::string, 4> candidates = {
      base,
      (base.size() > 1 && base.back() == '/' ? base.substr(0, base.size() - 1) : base) + ".html",
      (base.back() == '/' ? base.substr(0, base.size() - 1) : base) + "/index.html",
      "/index.html",
  };
  for (const auto& candidate : candidates) {
    if (candidate != "/" && exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  }};
  const std::size_t slash = path.rfind('/');
  // Only the last segment is searched for a dot, so "/v1.2/file" counts as having no extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    // Extension-less scripts of the site, such as the audio-thread processor.
    return path.starts_with("/audio/") ? "text/javascript; charset=utf-8"
                                       : "application/octet-stream";
  }
  // The extension starts at the last dot and is lowercased to match the table: "app.min.JS"
  // becomes ".js".
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

std::string contentSecurityPolicy(const PolicyOrigins& origins) {
  // Starting from 'self' lets each added source bring its own leading space.
  std::string connect = "'self'";
  const auto add = [&connect](const std::string& source) {
    if (!source.empty() && connect.find(" " + source) == std::string::npos) {
      connect += " " + source;
    }
  };
  // Each origin is listed with its WebSocket form, since a connect-src entry names its scheme: an
  // https origin also adds the wss one. Trailing slashes go first, so both forms come from the
  // bare origin.
  for (const auto& origin :
       {trimOrigin(origins.productWebOrigin), trimOrigin(origins.backendUrl)}) {
    add(origin);
    add(websocketOrigin(origin));
  }
  if (!origins.speechHost.empty()) {
    const std::string host = trimOrigin(origins.speechHost);
    // A speech host with a scheme is listed as written; a bare host gets all four schemes, because
    // nothing here tells which one will be used.
    if (host.find("://") != std::string::npos) {
      add(host);
    } else {
      add("wss://" + host);
      add("ws://" + host);
      add("https://" + host);
      add("http://" + host);
    }
  }
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob: mediastream:; "
         "worker-src 'self' blob:; connect-src " +
         connect + "; object-src 'none'; base-uri 'self'; form-action 'none'; frame-src 'none'";
}

// The policy goes into a double-quoted attribute unescaped, so it must not contain a double quote;
// the fixed policy text above uses single quotes only.
std::string withPolicyMeta(std::string_view html, std::string_view policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">";
  std::string page(html);
  const std::size_t head = page.find("<head>");
  // A page without a plain "<head>" tag gets the policy in front of everything.
  if (head == std::string::npos) return meta + page;
  // 6 is the length of "<head>". The policy has to stand first in the head, because a policy in a
  // meta tag does not apply to content before it.
  page.insert(head + 6, meta);
  return page;
}

}  // namespace quillory::site
