#pragma once
// A web page of the application: it may only show the application's own site. Navigation to
// any other origin and new windows opened by the page itself are refused.
#include <QWebEnginePage>

namespace quillory::windows {

class AppPage : public QWebEnginePage {
  Q_OBJECT

 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;
};

}  // namespace quillory::windows
