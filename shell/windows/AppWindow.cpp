#include "windows/AppWindow.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWindow>

#include "site/SiteScheme.h"
#include "windows/AppPage.h"

namespace quillory::windows {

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
  page_ = new AppPage(profile, this);
  view_ = new QWebEngineView(this);
  view_->setPage(page_);
  layout->addWidget(view_);
  if (options.transparent) setTransparentBackground(Qt::transparent);

  host_ = new bridge::BridgeHost(bridge::CallContext{label_, id_}, dispatcher, this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("quilloryHost"), host_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

  resize(static_cast<int>(options.width), static_cast<int>(options.height));
  if (options.minWidth || options.minHeight) {
    setMinimumLogicalSize(QSize(static_cast<int>(options.minWidth.value_or(0)),
                                static_cast<int>(options.minHeight.value_or(0))));
  }
  resizable_ = options.resizable;
  applySizeLimits();
  page_->load(site::appUrl(QString::fromStdString(options.url)));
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
  if (!resizable_)
    setFixedSize(size);
  else
    resize(size.expandedTo(minimum_));
}

void AppWindow::setResizable(bool resizable) {
  resizable_ = resizable;
  applySizeLimits();
}

void AppWindow::applySizeLimits() {
  const QSize minimum = minimum_.expandedTo(floor_);
  if (resizable_) {
    setMinimumSize(minimum);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    setFixedSize(size().expandedTo(minimum));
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
