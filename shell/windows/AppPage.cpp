#include "windows/AppPage.h"

#include <QLoggingCategory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

#include "site/SiteScheme.h"

namespace quillory::windows {

Q_LOGGING_CATEGORY(lcPage, "quillory.page")

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // The live overlay copies answers on a global chord, when its page has no focus and no click to
  // act on; the application's own pages may therefore write the clipboard. Reading it stays off.
  settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
    // Not accepting the request refuses it. Links meant for the browser go through the opener.
    qCWarning(lcPage) << "refused a new window for" << request.requestedUrl().scheme()
                      << request.requestedUrl().host();
  });
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, Feature feature) {
            const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                               feature == MediaAudioVideoCapture;
            const bool own = site::isAppOrigin(origin);
            setFeaturePermission(origin, feature,
                                 media && own ? PermissionGrantedByUser : PermissionDeniedByUser);
          });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (site::isAppOrigin(url)) return true;
  qCWarning(lcPage) << "refused navigation to" << url.scheme() << url.host() << "type" << type
                    << (isMainFrame ? "main frame" : "sub frame");
  return false;
}

void AppPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                       int line, const QString& source) {
  const QString where = source.section('/', -1) + ":" + QString::number(line);
  switch (level) {
    case ErrorMessageLevel:
      qCWarning(lcPage).noquote() << "console error" << where << message;
      break;
    case WarningMessageLevel:
      qCInfo(lcPage).noquote() << "console warning" << where << message;
      break;
    default:
      qCDebug(lcPage).noquote() << where << message;
      break;
  }
}

}  // namespace quillory::windows
