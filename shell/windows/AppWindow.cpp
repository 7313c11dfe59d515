#include "windows/AppWindow.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QLoggingCategory>
#include <QQuickWidget>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWindow>

#include "site/SiteScheme.h"
#include "windows/AppPage.h"

namespace quillory::windows {

Q_LOGGING_CATEGORY(lcWindow, "quillory.window")

AppWindow::AppWindow(std::uint64_t id, const WindowOptions& options, QWebEngineProfile* profile,
                     const bridge::Dispatcher& dispatcher)
    : id_(id), label_(options.label) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(options.title));
  // Translucency has to be chosen before the native window exists.
  if (options.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  Qt::WindowFlags flags = Qt::Window;
  if (!options.decorations) flags |= Qt::FramelessWindowHint;
  if (options.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  alwaysOnTop = options.alwaysOnTop;
  shadow = options.shadow;
  skipTaskbar = options.skipTaskbar;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  layout->addWidget(view_);
  host_ = new bridge::BridgeHost(bridge::CallContext{label_, id_}, dispatcher, this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("quilloryHost"), host_);
  attachPage(new AppPage(profile, this));
  if (options.transparent) setTransparentBackground(Qt::transparent);

  fixedSize_ = QSize(static_cast<int>(options.width), static_cast<int>(options.height));
  resize(fixedSize_);
  if (options.minWidth || options.minHeight) {
    setMinimumLogicalSize(QSize(static_cast<int>(options.minWidth.value_or(0)),
                                static_cast<int>(options.minHeight.value_or(0))));
  }
  resizable_ = options.resizable;
  applySizeLimits();
  page_->load(site::appUrl(QString::fromStdString(options.url)));
}

void AppWindow::attachPage(AppPage* page) {
  page->setWebChannel(channel_, QWebEngineScript::MainWorld);
  page->scripts().insert(bridge::pageScript());
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            if (page != page_ || status == QWebEnginePage::NormalTerminationStatus) return;
            // Queued: the engine is still tearing the old process down when it reports the end.
            QMetaObject::invokeMethod(
                this, [this, status, exitCode] { replaceCrashedPage(status, exitCode); },
                Qt::QueuedConnection);
          });
  view_->setPage(page);
  page_ = page;
}

void AppWindow::replaceCrashedPage(int status, int exitCode) {
  constexpr int kMaxReplacementsPerMinute = 3;
  if (crashCount_.hasExpired()) {
    crashCount_.setRemainingTime(60 * 1000);
    crashesCounted_ = 0;
  }
  const QUrl url = page_->url();
  if (++crashesCounted_ > kMaxReplacementsPerMinute) {
    qCCritical(lcWindow) << "page process of window" << label_.c_str() << "ended again (status"
                         << status << "exit code" << exitCode << "); leaving it" << url.path();
    return;
  }
  qCWarning(lcWindow) << "page process of window" << label_.c_str() << "ended (status" << status
                      << "exit code" << exitCode << "); loading" << url.path() << "again";
  // A new page rather than a reload: the engine does not give a reloaded page its scripts again
  // reliably once its process has gone, and without them the page has no bridge.
  AppPage* crashed = page_;
  auto* page = new AppPage(crashed->profile(), this);
  page->setBackgroundColor(crashed->backgroundColor());
  attachPage(page);
  crashed->setWebChannel(nullptr);
  crashed->deleteLater();
  page->load(url);
}

AppWindow::~AppWindow() = default;

QWindow& AppWindow::nativeWindow() {
  winId();  // creates the native window if it does not exist yet
  return *windowHandle();
}

void AppWindow::setFloorSize(QSize floor) {
  floor_ = floor;
  applySizeLimits();
}

void AppWindow::setMinimumLogicalSize(QSize size) {
  minimum_ = size;
  applySizeLimits();
}

void AppWindow::setLogicalSize(QSize size) {
  size = size.expandedTo(floor_);
  // The minimum bounds what the user can do to a resizable window; a window that is not
  // resizable takes exactly the size it is given (the overlay's 380 × 64 strip is below its
  // 200 × 120 minimum).
  if (!resizable_) {
    fixedSize_ = size;
    sizeReasserts_ = 0;
    fixSize(size);
  } else {
    resize(size.expandedTo(minimum_));
  }
}

void AppWindow::setResizable(bool resizable) {
  // A window the user could resize keeps the size it has when that stops.
  if (resizable_ && !resizable) fixedSize_ = size();
  resizable_ = resizable;
  applySizeLimits();
}

void AppWindow::applySizeLimits() {
  const QSize minimum = minimum_.expandedTo(floor_);
  if (resizable_) {
    setMinimumSize(minimum);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    fixSize(fixedSize_.expandedTo(minimum));
  }
}

void AppWindow::setTransparentBackground(const QColor& color) {
  page_->setBackgroundColor(color);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color);
  setPalette(palette);
  setAutoFillBackground(color.alpha() == 255);
}

void AppWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized(event->size() * devicePixelRatioF());
  // A window that is not resizable keeps the size it was given, whatever happens around it: a
  // window manager that lets the window go (the overlay leaves its management to stay above
  // everything) puts back the size it knew of, which may be older than the one given since.
  // Undone a few times at most, in case the other side insists.
  if (resizable_) return;
  if (event->size() == fixedInForce_) {
    sizeReasserts_ = 0;
  } else if (sizeReasserts_ < kMaxSizeReasserts) {
    ++sizeReasserts_;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!resizable_) fixSize(fixedInForce_);
        },
        Qt::QueuedConnection);
  }
}

void AppWindow::fixSize(QSize size) {
  fixedInForce_ = size;
  setFixedSize(size);
  // Qt leaves the size alone when the limits are the ones already in force.
  resize(size);
}

void AppWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Once the engine has stopped drawing for the hidden view, and out of the way of what the
  // hide was part of (the launch hides the main window while the overlay loads).
  QTimer::singleShot(kHandedFrameDelayMs, this, &AppWindow::presentHandedFrame);
}

void AppWindow::presentHandedFrame() {
  // A shown window's view draws, and so acknowledges, by itself.
  if (isVisible() && !isMinimized()) return;
  for (QQuickWidget* drawing : view_->findChildren<QQuickWidget*>()) {
    (void)drawing->grabFramebuffer();
  }
}

void AppWindow::closeEvent(QCloseEvent* event) {
  if (hideOnClose_ && hideOnClose_()) {
    event->ignore();
    hide();
    return;
  }
  emit closing();
  event->accept();
}

}  // namespace quillory::windows
