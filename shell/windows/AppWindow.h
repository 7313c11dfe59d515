#pragma once
// One top-level window of the application, hosting one web view on the application's site.
// A page whose process crashed or was killed is replaced by a new page on the same address, so
// the window does not stay blank.
#include <QDeadlineTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/BridgeHost.h"
#include "windows/WindowOptions.h"

class QWebEngineView;
class QWebEngineProfile;
class QWebChannel;

namespace quillory::windows {

class AppPage;

class AppWindow : public QWidget {
  Q_OBJECT

 public:
  AppWindow(std::uint64_t id, const WindowOptions& options, QWebEngineProfile* profile,
            const bridge::Dispatcher& dispatcher);
  ~AppWindow() override;

  [[nodiscard]] std::uint64_t id() const { return id_; }
  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] bridge::BridgeHost& host() { return *host_; }
  [[nodiscard]] QWebEngineView& view() { return *view_; }
  [[nodiscard]] QWindow& nativeWindow();

  /// Sizes at or above which the window stays, whatever is asked later (the main window's).
  void setFloorSize(QSize floor);
  void setMinimumLogicalSize(QSize size);
  [[nodiscard]] QSize floorSize() const { return floor_; }

  void setTransparentBackground(const QColor& color);

  /// Sizes in logical pixels; a window that is not resizable keeps exactly the size it is given.
  void setLogicalSize(QSize size);
  void setResizable(bool resizable);
  [[nodiscard]] bool isResizable() const { return resizable_; }

  /// Closing hides the window instead, while `hides` answers true.
  void setHideOnClose(std::function<bool()> hides) { hideOnClose_ = std::move(hides); }

  // Properties this shell keeps because the platform has no query for them.
  bool shadow = true;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
  bool ignoreCursorEvents = false;

 signals:
  void resized(QSize physicalSize);
  void closing();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::uint64_t id_;
  std::string label_;
  void applySizeLimits();
  void attachPage(AppPage* page);
  void replaceCrashedPage(int status, int exitCode);
  /// The engine counts a frame it hands to the view as on screen only once the view has drawn
  /// it, and until then wakes 60 times a second waiting for it. A view hidden before it drew its
  /// last frame never draws it: the window has it drawn off screen instead (a few milliseconds).
  void presentHandedFrame();
  static constexpr int kHandedFrameDelayMs = 500;

  QSize floor_{0, 0};
  QSize minimum_{0, 0};
  bool resizable_ = true;
  /// The size a window that is not resizable keeps: the one it was given last. Its own size
  /// can be out of date for a moment (the window manager's notice of an earlier size may arrive
  /// after a newer size was given), and fixing that one would undo the newer size.
  QSize fixedSize_;
  /// The size a window that is not resizable is fixed at now (the given one, or the minimum).
  QSize fixedInForce_;
  void fixSize(QSize size);
  int sizeReasserts_ = 0;
  static constexpr int kMaxSizeReasserts = 3;
  std::function<bool()> hideOnClose_;
  AppPage* page_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  bridge::BridgeHost* host_ = nullptr;
  // Replacements are counted over a minute: a page that keeps crashing is left as it is.
  QDeadlineTimer crashCount_;
  int crashesCounted_ = 0;
};

}  // namespace quillory::windows
