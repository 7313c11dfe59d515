#pragma once
// The application's own URL scheme: every page and file of the interface is served from it,
// out of the embedded site. No file:// and no local HTTP server.
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include "site/EmbeddedSite.h"

namespace quillory::site {

inline constexpr const char* kAppScheme = "quillory-app";
inline constexpr const char* kAppHost = "localhost";

/// Registers the scheme with the web engine; must run before the application object exists.
void registerAppScheme();

/// The address of a path of the site, such as "/desktop?overlay=overlay".
QUrl appUrl(const QString& pathAndQuery);

/// Whether a URL belongs to the application's own site.
bool isAppOrigin(const QUrl& url);

class SiteSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  explicit SiteSchemeHandler(QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  EmbeddedSite site_;
};

}  // namespace quillory::site
