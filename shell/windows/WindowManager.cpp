/*
 * Creates the application's windows, finds them by label or id, and delivers events to their
 * pages. The methods share a map from label to window: creating a window adds an entry and the
 * window's destruction removes it. Entries are guarded pointers, so a lookup can meet a null one
 * and treats it as no window.
 */
#include "windows/WindowManager.h"

#include <QLoggingCategory>
#include <QWindow>

#include "platform/Platform.h"

namespace quillory::windows {

Q_LOGGING_CATEGORY(lcWindows, "quillory.windows")

WindowManager::WindowManager(QWebEngineProfile* profile, const bridge::Dispatcher& dispatcher,
                             platform::Platform& platform, QObject* parent)
    : QObject(parent), profile_(profile), dispatcher_(dispatcher), platform_(platform) {}

WindowManager::~WindowManager() {
  // Copied first: a window's end changes the list.
  std::vector<QPointer<AppWindow>> open;
  for (const auto& [label, window] : windows_) open.push_back(window);
  // Windows are created without a parent, so they are deleted here, while the map their destroyed
  // handlers use still exists. A guarded pointer that has gone null makes the delete do nothing.
  for (const QPointer<AppWindow>& window : open) delete window.data();
}

Expected<AppWindow*> WindowManager::create(const WindowOptions& options) {
  if (find(options.label) != nullptr) {
    return fail("a window with label `" + options.label + "` already exists");
  }
  auto* window = new AppWindow(nextId_++, options, profile_, dispatcher_);
  windows_[options.label] = window;
  // The label is copied because `options` is only borrowed for this call. Only a null entry is
  // erased, so a live window registered under the same label stays.
  connect(window, &QObject::destroyed, this, [this, label = options.label] {
    const auto it = windows_.find(label);
    if (it != windows_.end() && it->second.isNull()) windows_.erase(it);
  });
  // The size is in physical pixels: 380 × 64 at a pixel ratio of 2 is reported as 760 × 128.
  connect(window, &AppWindow::resized, this, [window](QSize size) {
    window->host().deliver(kResizedEvent, {{"width", size.width()}, {"height", size.height()}});
  });

  // Asking for the native window creates it before the first show, so these platform settings are
  // applied before the window can appear.
  QWindow& native = window->nativeWindow();
  platform_.excludeFromCapture(native);
  if (options.skipTaskbar) platform_.setSkipTaskbar(native, true);
  if (options.alwaysOnTop) platform_.setKeepAbove(native, true);

  if (options.x && options.y) {
    window->move(static_cast<int>(*options.x), static_cast<int>(*options.y));
  }
  if (options.visible) {
    window->show();
    if (options.focus) platform_.focus(window->nativeWindow());
  }
  qCInfo(lcWindows) << "created window" << options.label.c_str() << "on" << options.url.c_str();
  emit windowCreated(window);
  return window;
}

AppWindow* WindowManager::find(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.data();
}

AppWindow* WindowManager::find(std::uint64_t id) const {
  // A label can be reused once its window has gone, but ids only count up, so an old id does not
  // match a newer window.
  for (const auto& [label, window] : windows_) {
    if (window && window->id() == id) return window;
  }
  return nullptr;
}

std::vector<AppWindow*> WindowManager::windows() const {
  std::vector<AppWindow*> all;
  for (const auto& [label, window] : windows_) {
    if (window) all.push_back(window);
  }
  return all;
}

void WindowManager::emitAll(const std::string& event, const bridge::Json& payload) {
  for (AppWindow* window : windows()) window->host().deliver(event, payload);
}

void WindowManager::emitTo(const std::string& label, const std::string& event,
                           const bridge::Json& payload) {
  // An event for a label without a window is dropped silently.
  if (AppWindow* window = find(label)) window->host().deliver(event, payload);
}

}  // namespace quillory::windows
