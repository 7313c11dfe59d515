/*
 * Serves the interface to the web engine out of the embedded site, under the application's own URL
 * scheme. registerAppScheme() describes the scheme to the engine; a SiteSchemeHandler then answers
 * requests by checking method and origin, looking the path up in site_ and replying from memory.
 * appUrl() builds addresses that isAppOrigin() accepts, so both must keep using the same scheme
 * and host.
 */
#include "site/SiteScheme.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace quillory::site {

Q_LOGGING_CATEGORY(lcSite, "quillory.site")

void registerAppScheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  // Host syntax means an address has a host but no port or user info, which is why isAppOrigin()
  // compares scheme and host alone.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: pages get a secure context (media capture, crypto). CORS: module scripts load.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl appUrl(const QString& pathAndQuery) {
  return QUrl(QString("%1://%2%3").arg(kAppScheme, kAppHost, pathAndQuery));
}

bool isAppOrigin(const QUrl& url) {
  return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost);
}

SiteSchemeHandler::SiteSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void SiteSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || !isAppOrigin(url)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The encoded path, so that the site resolves percent-escapes itself (and refuses tricks).
  const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  auto file =
      site_.serve(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
  if (!file) {
    qCInfo(lcSite) << "not found:" << url.path();
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The engine reads the reply after this method has returned and `file` is gone, so the body is
  // copied. As a child of the job, the buffer is freed with it.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(file->body.data(), static_cast<qsizetype>(file->body.size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(file->contentType), buffer);
}

}  // namespace quillory::site
