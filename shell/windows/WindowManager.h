#pragma once
// The application's windows by label, and the events between them.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bridge/Dispatcher.h"
#include "windows/AppWindow.h"

class QWebEngineProfile;

namespace quillory::platform {
class Platform;
}

namespace quillory::windows {

/// Events the shell itself sends to pages.
inline constexpr const char* kCreatedEvent = "quillory://created";
inline constexpr const char* kCreateErrorEvent = "quillory://error";
inline constexpr const char* kResizedEvent = "quillory://resized";

class WindowManager : public QObject {
  Q_OBJECT

 public:
  WindowManager(QWebEngineProfile* profile, const bridge::Dispatcher& dispatcher,
                platform::Platform& platform, QObject* parent = nullptr);
  /// Deletes the windows still open: their pages go before the profile they were made with.
  ~WindowManager() override;

  /// Creates a window; refuses a label in use. Every window is excluded from capture from
  /// the moment it exists.
  Expected<AppWindow*> create(const WindowOptions& options);

  [[nodiscard]] AppWindow* find(const std::string& label) const;
  [[nodiscard]] AppWindow* find(std::uint64_t id) const;
  [[nodiscard]] std::vector<AppWindow*> windows() const;

  /// Delivers an event to every window's listeners, or to one window's.
  void emitAll(const std::string& event, const bridge::Json& payload);
  void emitTo(const std::string& label, const std::string& event, const bridge::Json& payload);

  [[nodiscard]] platform::Platform& platform() { return platform_; }

 signals:
  void windowCreated(AppWindow* window);

 private:
  QWebEngineProfile* profile_;
  const bridge::Dispatcher& dispatcher_;
  platform::Platform& platform_;
  std::uint64_t nextId_ = 1;
  std::map<std::string, QPointer<AppWindow>> windows_;
};

/// Registers the window, web-view and event operations of the shell.
void registerWindowOperations(bridge::Dispatcher& dispatcher, WindowManager& windows);

}  // namespace quillory::windows
