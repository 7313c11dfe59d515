// The window shell's operations on windows, web views and events, as pages call them.
// A window operation acts on the window named by the optional `label` argument, else on the
// calling window. Sizes and positions are logical pixels when set; reads of positions and sizes
// answer physical pixels, with the scale factor alongside.
#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <cmath>

#include "platform/Platform.h"
#include "windows/WindowManager.h"

namespace quillory::windows {

namespace {

using bridge::Args;
using bridge::CallContext;
using bridge::Json;

Expected<AppWindow*> target(const WindowManager& windows, const CallContext& context,
                            const Args& args) {
  auto label = args.optionalString("label");
  if (!label) return Error{label.error()};
  AppWindow* window = *label ? windows.find(**label) : windows.find(context.windowId);
  if (!window) return fail("window not found: " + label->value_or(context.label));
  return window;
}

Json point(QPoint p) { return {{"x", p.x()}, {"y", p.y()}}; }
Json size(QSize s) { return {{"width", s.width()}, {"height", s.height()}}; }
QPoint physical(QPoint p, double scale) {
  return {static_cast<int>(std::lround(p.x() * scale)),
          static_cast<int>(std::lround(p.y() * scale))};
}
QSize physical(QSize s, double scale) {
  return {static_cast<int>(std::lround(s.width() * scale)),
          static_cast<int>(std::lround(s.height() * scale))};
}

Json monitor(const QScreen* screen) {
  if (!screen) return nullptr;
  const double scale = screen->devicePixelRatio();
  const QRect all = screen->geometry();
  const QRect work = screen->availableGeometry();
  return {{"name", screen->name().toStdString()},
          {"scaleFactor", scale},
          {"position", point(physical(all.topLeft(), scale))},
          {"size", size(physical(all.size(), scale))},
          {"workArea",
           {{"position", point(physical(work.topLeft(), scale))},
            {"size", size(physical(work.size(), scale))}}}};
}

Expected<QColor> parseColor(const Args& args) {
  auto text = args.string("color");
  if (!text) return Error{text.error()};
  // "#rrggbbaa" is the web's order; Qt reads eight digits as "#aarrggbb".
  QString hex = QString::fromStdString(*text);
  if (hex.size() == 9 && hex.startsWith('#')) hex = "#" + hex.mid(7, 2) + hex.mid(1, 6);
  const QColor color = QColor::fromString(hex);
  if (!color.isValid()) return args.invalid("color", "expected \"#rrggbb\" or \"#rrggbbaa\"");
  return color;
}

using WindowAction = std::function<Expected<Json>(AppWindow&, const Args&)>;

/// An operation on one window, resolved from `label` or the caller.
bridge::SyncHandler onWindow(WindowManager& windows, WindowAction action) {
  return [&windows, action = std::move(action)](const CallContext& context,
                                                const Args& args) -> Expected<Json> {
    auto window = target(windows, context, args);
    if (!window) return Error{window.error()};
    return action(**window, args);
  };
}

/// A boolean setter: reads `value`, applies it.
bridge::SyncHandler setFlag(WindowManager& windows, std::function<void(AppWindow&, bool)> apply) {
  return onWindow(
      windows, [apply = std::move(apply)](AppWindow& window, const Args& args) -> Expected<Json> {
        auto value = args.boolean("value");
        if (!value) return Error{value.error()};
        apply(window, *value);
        return Json(nullptr);
      });
}

bridge::SyncHandler read(WindowManager& windows, std::function<Json(AppWindow&)> get) {
  return onWindow(windows,
                  [get = std::move(get)](AppWindow& window, const Args&) -> Expected<Json> {
                    return get(window);
                  });
}

Expected<QSize> readSize(const Args& args) {
  auto width = args.number("width");
  if (!width) return Error{width.error()};
  auto height = args.number("height");
  if (!height) return Error{height.error()};
  if (*width < 0 || *height < 0 || *width > 100000 || *height > 100000) {
    return args.invalid("width", "expected sizes from 0 to 100000");
  }
  return QSize(static_cast<int>(std::lround(*width)), static_cast<int>(std::lround(*height)));
}

std::optional<Qt::Edges> parseEdge(const std::string& edge) {
  static const std::map<std::string, Qt::Edges> kEdges = {
      {"n", Qt::TopEdge},
      {"s", Qt::BottomEdge},
      {"e", Qt::RightEdge},
      {"w", Qt::LeftEdge},
      {"ne", Qt::TopEdge | Qt::RightEdge},
      {"nw", Qt::TopEdge | Qt::LeftEdge},
      {"se", Qt::BottomEdge | Qt::RightEdge},
      {"sw", Qt::BottomEdge | Qt::LeftEdge},
  };
  const auto it = kEdges.find(edge);
  if (it == kEdges.end()) return std::nullopt;
  return it->second;
}

void registerReads(bridge::Dispatcher& d, WindowManager& w) {
  d.addShellOperation("window.title", read(w, [](AppWindow& win) {
                        return Json(win.windowTitle().toStdString());
                      }));
  d.addShellOperation(
      "window.theme", read(w, [](AppWindow& win) {
        return Json(win.palette().color(QPalette::Window).lightness() < 128 ? "dark" : "light");
      }));
  d.addShellOperation("window.scale_factor",
                      read(w, [](AppWindow& win) { return Json(win.devicePixelRatioF()); }));
  d.addShellOperation("window.inner_position", read(w, [](AppWindow& win) {
                        return point(physical(win.geometry().topLeft(), win.devicePixelRatioF()));
                      }));
  d.addShellOperation(
      "window.outer_position", read(w, [](AppWindow& win) {
        return point(physical(win.frameGeometry().topLeft(), win.devicePixelRatioF()));
      }));
  d.addShellOperation("window.inner_size", read(w, [](AppWindow& win) {
                        return size(physical(win.geometry().size(), win.devicePixelRatioF()));
                      }));
  d.addShellOperation("window.outer_size", read(w, [](AppWindow& win) {
                        return size(physical(win.frameGeometry().size(), win.devicePixelRatioF()));
                      }));
  d.addShellOperation("window.current_monitor",
                      read(w, [](AppWindow& win) { return monitor(win.screen()); }));
  d.addShellOperation("window.primary_monitor", read(w, [](AppWindow&) {
                        return monitor(QGuiApplication::primaryScreen());
                      }));
  d.addShellOperation("window.available_monitors", read(w, [](AppWindow&) {
                        Json list = Json::array();
                        for (const QScreen* screen : QGuiApplication::screens())
                          list.push_back(monitor(screen));
                        return list;
                      }));
  d.addShellOperation("window.monitor_from_point",
                      onWindow(w, [](AppWindow&, const Args& args) -> Expected<Json> {
                        auto x = args.number("x");
                        if (!x) return Error{x.error()};
                        auto y = args.number("y");
                        if (!y) return Error{y.error()};
                        for (const QScreen* screen : QGuiApplication::screens()) {
                          const double scale = screen->devicePixelRatio();
                          const QRect area(physical(screen->geometry().topLeft(), scale),
                                           physical(screen->geometry().size(), scale));
                          if (area.contains(static_cast<int>(*x), static_cast<int>(*y))) {
                            return monitor(screen);
                          }
                        }
                        return Json(nullptr);
                      }));
  d.addShellOperation("window.cursor_position", read(w, [](AppWindow& win) {
                        return point(physical(QCursor::pos(), win.devicePixelRatioF()));
                      }));

  const std::vector<std::pair<std::string, std::function<bool(AppWindow&)>>> flags = {
      {"window.is_visible", [](AppWindow& win) { return win.isVisible(); }},
      {"window.is_focused", [](AppWindow& win) { return win.isActiveWindow(); }},
      {"window.is_enabled", [](AppWindow& win) { return win.isEnabled(); }},
      {"window.is_decorated",
       [](AppWindow& win) { return !win.windowFlags().testFlag(Qt::FramelessWindowHint); }},
      {"window.is_resizable", [](AppWindow& win) { return win.isResizable(); }},
      {"window.is_maximizable", [](AppWindow& win) { return win.isResizable(); }},
      {"window.is_minimizable", [](AppWindow&) { return true; }},
      {"window.is_closable", [](AppWindow&) { return true; }},
      {"window.is_maximized", [](AppWindow& win) { return win.isMaximized(); }},
      {"window.is_minimized", [](AppWindow& win) { return win.isMinimized(); }},
      {"window.is_fullscreen", [](AppWindow& win) { return win.isFullScreen(); }},
      {"window.is_always_on_top", [](AppWindow& win) { return win.alwaysOnTop; }},
  };
  for (const auto& [name, get] : flags) {
    d.addShellOperation(name, read(w, [get](AppWindow& win) { return Json(get(win)); }));
  }
}

void registerChanges(bridge::Dispatcher& d, WindowManager& w) {
  const auto simple = [&](const std::string& name, std::function<void(AppWindow&)> act) {
    d.addShellOperation(name, onWindow(w, [act](AppWindow& win, const Args&) -> Expected<Json> {
                          act(win);
                          return Json(nullptr);
                        }));
  };
  simple("window.show", [](AppWindow& win) {
    if (win.isMinimized()) win.showNormal();
    win.show();
  });
  simple("window.hide", [](AppWindow& win) { win.hide(); });
  // Closing from inside a bridge call: let the call answer first.
  simple("window.close",
         [](AppWindow& win) { QTimer::singleShot(0, &win, [&win] { win.close(); }); });
  simple("window.center", [](AppWindow& win) {
    const QScreen* screen = win.screen();
    if (!screen) return;
    QRect frame = win.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    win.move(frame.topLeft());
  });
  simple("window.minimize", [](AppWindow& win) { win.showMinimized(); });
  simple("window.maximize", [](AppWindow& win) { win.showMaximized(); });
  simple("window.unmaximize", [](AppWindow& win) { win.showNormal(); });
  simple("window.toggle_maximize",
         [](AppWindow& win) { win.isMaximized() ? win.showNormal() : win.showMaximized(); });
  simple("window.set_focus", [&w](AppWindow& win) { w.platform().focus(win.nativeWindow()); });
  simple("window.start_dragging", [](AppWindow& win) { win.nativeWindow().startSystemMove(); });

  d.addShellOperation("window.set_size",
                      onWindow(w, [](AppWindow& win, const Args& args) -> Expected<Json> {
                        auto s = readSize(args);
                        if (!s) return Error{s.error()};
                        win.setLogicalSize(*s);
                        return Json(nullptr);
                      }));
  d.addShellOperation("window.set_min_size",
                      onWindow(w, [](AppWindow& win, const Args& args) -> Expected<Json> {
                        if (!args.has("width") && !args.has("height")) {
                          win.setMinimumLogicalSize({0, 0});
                          return Json(nullptr);
                        }
                        auto s = readSize(args);
                        if (!s) return Error{s.error()};
                        win.setMinimumLogicalSize(*s);
                        return Json(nullptr);
                      }));
  d.addShellOperation(
      "window.set_position", onWindow(w, [](AppWindow& win, const Args& args) -> Expected<Json> {
        auto x = args.number("x");
        if (!x) return Error{x.error()};
        auto y = args.number("y");
        if (!y) return Error{y.error()};
        win.move(static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y)));
        return Json(nullptr);
      }));
  d.addShellOperation("window.start_resize_dragging",
                      onWindow(w, [](AppWindow& win, const Args& args) -> Expected<Json> {
                        auto edge = args.string("edge");
                        if (!edge) return Error{edge.error()};
                        const auto edges = parseEdge(*edge);
                        if (!edges)
                          return args.invalid("edge", "expected n, s, e, w, ne, nw, se or sw");
                        win.nativeWindow().startSystemResize(*edges);
                        return Json(nullptr);
                      }));
  d.addShellOperation("window.set_background_color",
                      onWindow(w, [](AppWindow& win, const Args& args) -> Expected<Json> {
                        auto color = parseColor(args);
                        if (!color) return Error{color.error()};
                        win.setTransparentBackground(*color);
                        return Json(nullptr);
                      }));

  d.addShellOperation("window.set_resizable",
                      setFlag(w, [](AppWindow& win, bool on) { win.setResizable(on); }));
  d.addShellOperation("window.set_decorations", setFlag(w, [](AppWindow& win, bool on) {
                        win.nativeWindow().setFlag(Qt::FramelessWindowHint, !on);
                      }));
  // Shadows and visual effects belong to the window manager's compositor on X11.
  d.addShellOperation("window.set_shadow",
                      setFlag(w, [](AppWindow& win, bool on) { win.shadow = on; }));
  d.addShellOperation(
      "window.set_effects",
      onWindow(w, [](AppWindow&, const Args&) -> Expected<Json> { return Json(nullptr); }));
  d.addShellOperation("window.set_always_on_top", setFlag(w, [&w](AppWindow& win, bool on) {
                        win.alwaysOnTop = on;
                        w.platform().setKeepAbove(win.nativeWindow(), on);
                      }));
  d.addShellOperation("window.set_skip_taskbar", setFlag(w, [&w](AppWindow& win, bool on) {
                        win.skipTaskbar = on;
                        w.platform().setSkipTaskbar(win.nativeWindow(), on);
                      }));
  d.addShellOperation("window.set_ignore_cursor_events", setFlag(w, [](AppWindow& win, bool on) {
                        win.ignoreCursorEvents = on;
                        win.nativeWindow().setFlag(Qt::WindowTransparentForInput, on);
                      }));
}

void registerCreation(bridge::Dispatcher& d, WindowManager& w) {
  // Answers at once; the calling page then gets "quillory://created" or "quillory://error"
  // with the new window's label, once the window exists or could not be made.
  const bridge::SyncHandler create = [&w](const CallContext& context,
                                          const Args& args) -> Expected<Json> {
    auto object = args.object("options");
    if (!object) return Error{object.error()};
    auto options = parseWindowOptions(args.command(), *object);
    if (!options) return Error{options.error()};
    const std::uint64_t creator = context.windowId;
    QTimer::singleShot(0, &w, [&w, creator, options = *options] {
      AppWindow* caller = w.find(creator);
      auto created = w.create(options);
      if (!caller) return;
      if (created) {
        caller->host().deliver(kCreatedEvent, {{"label", options.label}});
      } else {
        caller->host().deliver(kCreateErrorEvent,
                               {{"label", options.label}, {"error", created.error()}});
      }
    });
    return Json(nullptr);
  };
  d.addShellOperation("window.create", create);
  d.addShellOperation("webview.create_webview_window", create);

  const bridge::SyncHandler list = [&w](const CallContext&, const Args&) -> Expected<Json> {
    Json labels = Json::array();
    for (AppWindow* window : w.windows()) labels.push_back(window->label());
    return labels;
  };
  d.addShellOperation("window.list", list);
  d.addShellOperation("webview.list", list);
  d.addShellOperation("webview.position", read(w, [](AppWindow& win) {
                        return point(physical(win.view().pos(), win.devicePixelRatioF()));
                      }));
  d.addShellOperation("webview.size", read(w, [](AppWindow& win) {
                        return size(physical(win.view().size(), win.devicePixelRatioF()));
                      }));
  d.addShellOperation("webview.toggle_devtools",
                      onWindow(w, [](AppWindow&, const Args&) -> Expected<Json> {
                        // Developer tools come through the remote debugging endpoint instead.
                        return Json(nullptr);
                      }));
}

void registerEvents(bridge::Dispatcher& d, WindowManager& w) {
  const auto eventName = [](const Args& args) -> Expected<std::string> {
    auto event = args.string("event");
    if (!event) return Error{event.error()};
    if (event->empty() || event->size() > 256) {
      return args.invalid("event", "expected an event name of 1 to 256 characters");
    }
    return *event;
  };
  d.addShellOperation("event.emit",
                      [&w, eventName](const CallContext&, const Args& args) -> Expected<Json> {
                        auto event = eventName(args);
                        if (!event) return Error{event.error()};
                        w.emitAll(*event, args.raw().value("payload", Json(nullptr)));
                        return Json(nullptr);
                      });
  d.addShellOperation("event.emit_to",
                      [&w, eventName](const CallContext&, const Args& args) -> Expected<Json> {
                        auto label = args.string("label");
                        if (!label) return Error{label.error()};
                        auto event = eventName(args);
                        if (!event) return Error{event.error()};
                        w.emitTo(*label, *event, args.raw().value("payload", Json(nullptr)));
                        return Json(nullptr);
                      });
  d.addShellOperation(
      "event.listen",
      [&w, eventName](const CallContext& context, const Args& args) -> Expected<Json> {
        auto event = eventName(args);
        if (!event) return Error{event.error()};
        AppWindow* window = w.find(context.windowId);
        if (!window) return fail("window not found: " + context.label);
        return Json(window->host().addListener(*event));
      });
  d.addShellOperation("event.unlisten",
                      [&w](const CallContext& context, const Args& args) -> Expected<Json> {
                        auto id = args.integer("listener", 0, (std::int64_t{1} << 53) - 1);
                        if (!id) return Error{id.error()};
                        if (AppWindow* window = w.find(context.windowId)) {
                          window->host().removeListener(static_cast<std::uint64_t>(*id));
                        }
                        return Json(nullptr);
                      });
}

}  // namespace

void registerWindowOperations(bridge::Dispatcher& dispatcher, WindowManager& windows) {
  registerReads(dispatcher, windows);
  registerChanges(dispatcher, windows);
  registerCreation(dispatcher, windows);
  registerEvents(dispatcher, windows);
}

}  // namespace quillory::windows
