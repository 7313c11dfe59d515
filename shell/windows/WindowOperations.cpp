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
#include <algorithm>
#include <cmath>
#include <map>

#include "bridge/ShellContract.h"
#include "platform/Platform.h"
#include "windows/WindowManager.h"

namespace quillory::windows {

namespace {

using bridge::Args;
using bridge::CallContext;
using bridge::Json;

// Finds the window an operation acts on. A `label` that can't be read, or that names no window, is
// an error; it never falls back to the calling window, so a mistyped label can't change the caller
// by accident. Callers may rely on a successful result holding a non-null pointer.
Expected<AppWindow*> target(const WindowManager& windows, const CallContext& context,
                            const Args& args) {
  auto label = args.optionalString("label");
  // Two layers are unwrapped here: this test is for a failed read, while `*label` on the next line
  // asks whether the argument was given at all.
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
// Width and height are scaled on their own, not as the distance between two rounded edges. At
// scale 1.5 a left edge of 1 becomes 2 and a width of 1 becomes 2, which ends at 4, while the
// logical right edge of 2 would scale to 3.
QSize physical(QSize s, double scale) {
  return {static_cast<int>(std::lround(s.width() * scale)),
          static_cast<int>(std::lround(s.height() * scale))};
}

// Describes a screen in physical pixels, using that screen's own scale: 1920 by 1080 logical at
// scale 2 is answered as 3840 by 2160. No screen becomes JSON null, so callers can pass on
// whatever Qt hands them. The four monitor operations share this shape.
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

/// `window.set_background_color`.
struct ColorArgs {
  QColor color;
  static Expected<ColorArgs> read(const Args& args) {
    std::string text;
    bridge::ArgReader in(args);
    // When the read failed, `result` carries its error and the empty ColorArgs is only there to
    // fit the type.
    if (!in.read("color", text).ok()) return in.result(ColorArgs{});
    // "#rrggbbaa" is the web's order; Qt reads eight digits as "#aarrggbb".
    QString hex = QString::fromStdString(text);
    // The alpha digits move from the end to the front: "#11223380" becomes "#80112233". Only
    // nine-character values are rearranged; "#rrggbb" and other forms reach Qt as they came.
    if (hex.size() == 9 && hex.startsWith('#')) hex = "#" + hex.mid(7, 2) + hex.mid(1, 6);
    const QColor color = QColor::fromString(hex);
    // Qt answers an invalid colour for text it can't parse, such as "#12345", and that is turned
    // into an argument error here.
    if (!color.isValid()) return args.invalid("color", "expected \"#rrggbb\" or \"#rrggbbaa\"");
    return ColorArgs{color};
  }
};

/// The boolean setters' `value`.
struct FlagArgs {
  bool value = false;
  static Expected<FlagArgs> read(const Args& args) {
    FlagArgs out;
    // The chain runs from left to right, so `out.value` has been filled by the time `result` takes
    // `out`. The other readers written as one chain depend on the same order.
    return bridge::ArgReader(args).read("value", out.value).result(out);
  }
};

/// `window.monitor_from_point`, in physical pixels.
struct PointArgs {
  double x = 0;
  double y = 0;
  // The coordinates are not limited here; the operation clamps them before it converts them to
  // integers.
  static Expected<PointArgs> read(const Args& args) {
    PointArgs out;
    return bridge::ArgReader(args).read("x", out.x).read("y", out.y).result(out);
  }
};

/// `window.start_resize_dragging`: the edge or corner to drag.
struct EdgeArgs {
  Qt::Edges edges;
  static Expected<EdgeArgs> read(const Args& args) {
    // Built once, on the first call, and shared by later ones. A corner is the union of its two
    // edges, so "ne" asks for the top and the right edge together.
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
    std::string edge;
    bridge::ArgReader in(args);
    if (!in.read("edge", edge).ok()) return in.result(EdgeArgs{});
    const auto it = kEdges.find(edge);
    // The lookup is exact, so "N" or "north" is refused instead of being taken for the nearest
    // match.
    if (it == kEdges.end()) return args.invalid("edge", "expected n, s, e, w, ne, nw, se or sw");
    return EdgeArgs{it->second};
  }
};

/// An event's name: 1 to 256 characters.
bridge::ArgReader& readEventName(bridge::ArgReader& in, std::string& event) {
  in.read("event", event);
  // `size()` counts the bytes of the string, so a name with letters outside ASCII uses up the
  // limit sooner. A name of 256 bytes passes and one of 257 is refused.
  return in.check(!event.empty() && event.size() <= 256, "event",
                  "expected an event name of 1 to 256 characters");
}

/// `event.listen`.
struct ListenArgs {
  std::string event;
  static Expected<ListenArgs> read(const Args& args) {
    ListenArgs out;
    bridge::ArgReader in(args);
    return readEventName(in, out.event).result(out);
  }
};

/// `event.emit`: a missing payload is null.
struct EmitArgs {
  std::string event;
  Json payload;
  static Expected<EmitArgs> read(const Args& args) {
    // The payload may be any kind of JSON, so it is taken from the raw arguments and not through
    // the typed reader. A payload left out and an explicit null look the same to listeners.
    EmitArgs out{.event = {}, .payload = args.raw().value("payload", Json(nullptr))};
    bridge::ArgReader in(args);
    return readEventName(in, out.event).result(out);
  }
};

/// `event.emit_to`: the window's label, then as `event.emit`.
struct EmitToArgs {
  std::string label;
  EmitArgs message;
  static Expected<EmitToArgs> read(const Args& args) {
    EmitToArgs out;
    bridge::ArgReader in(args);
    if (!in.read("label", out.label).ok()) return in.result(out);
    // The event and payload lie beside `label` in the same arguments, not in an object of their
    // own, so the reader for `event.emit` can be used on them unchanged and keeps the same limits.
    auto message = EmitArgs::read(args);
    if (!message) return Error{message.error()};
    out.message = *message;
    return out;
  }
};

/// `event.unlisten`: the id `event.listen` answered.
struct UnlistenArgs {
  std::int64_t listener = 0;
  static Expected<UnlistenArgs> read(const Args& args) {
    UnlistenArgs out;
    // The upper limit, 2^53 - 1, is the largest whole number up to which a page's JavaScript
    // numbers are all exact. The lower limit of 0 matters to `event.unlisten`, which converts the
    // id to an unsigned type: a negative id would turn into a huge one there.
    return bridge::ArgReader(args)
        .read("listener", out.listener, 0, (std::int64_t{1} << 53) - 1)
        .result(out);
  }
};

/// `window.create`: the new window's options.
struct CreateArgs {
  WindowOptions options;
  static Expected<CreateArgs> read(const Args& args) {
    Json object;
    bridge::ArgReader in(args);
    if (!in.read("options", object).ok()) return in.result(CreateArgs{});
    // The options are a nested object, so the command's name is handed on for the errors. Two
    // operations use this reader, and each reports problems under the name the page called.
    auto options = parseWindowOptions(args.command(), object);
    if (!options) return Error{options.error()};
    return CreateArgs{*options};
  }
};

// Every operation registered below uses this one grant, so changing it changes who may call all of
// them. An operation that needs a different one must be given it where it is registered.
constexpr bridge::Grant kGrant = bridge::Grant::MainAndOverlay;

/// An operation on one window, resolved from `label` or the caller, with its arguments read
/// into `A` after the label.
template <typename A>
bridge::SyncHandler onWindow(WindowManager& windows,
                             std::function<Expected<Json>(AppWindow&, const A&)> action) {
  // The handler holds the manager by reference, so the manager must live as long as calls can
  // arrive. The action is moved in and belongs to the handler.
  return [&windows, action = std::move(action)](const CallContext& context,
                                                const Args& args) -> Expected<Json> {
    // The window is resolved before the arguments are read, so a call with both an unknown label
    // and bad arguments reports the label.
    auto window = target(windows, context, args);
    if (!window) return Error{window.error()};
    auto read = A::read(args);
    if (!read) return Error{read.error()};
    // The first star unwraps the Expected and the second the pointer inside it, which `target` has
    // already checked for null. The action gets a reference that it should use during this call
    // only; work put off until later has to be tied to the window's lifetime, as `window.close`
    // does with its timer.
    return action(**window, *read);
  };
}

/// A boolean setter: reads `value`, applies it.
bridge::SyncHandler setFlag(WindowManager& windows, std::function<void(AppWindow&, bool)> apply) {
  // The setter returns nothing, so once the window and `value` have been read the page is answered
  // null, whatever effect the change had.
  return onWindow<FlagArgs>(windows,
                            [apply = std::move(apply)](AppWindow& window, const FlagArgs& args) {
                              apply(window, args.value);
                              return Expected<Json>(nullptr);
                            });
}

/// A read of one window, answered as JSON.
bridge::SyncHandler read(WindowManager& windows, std::function<Json(AppWindow&)> get) {
  // NoArgs means no arguments beyond `label`, which `onWindow` still honours: a page can read
  // another window's state.
  return onWindow<bridge::NoArgs>(windows,
                                  [get = std::move(get)](AppWindow& window, const bridge::NoArgs&) {
                                    return Expected<Json>(get(window));
                                  });
}

/// A change of one window without arguments.
bridge::SyncHandler act(WindowManager& windows, std::function<void(AppWindow&)> change) {
  // Like `setFlag`, this can fail only while the window or arguments are being resolved; after
  // that the answer is null.
  return onWindow<bridge::NoArgs>(
      windows, [change = std::move(change)](AppWindow& window, const bridge::NoArgs&) {
        change(window);
        return Expected<Json>(nullptr);
      });
}

void registerReads(bridge::Dispatcher& d, WindowManager& w) {
  // Each entry goes through `read`, so even those that ignore their window, such as
  // `window.primary_monitor`, fail when the given label is unknown.
  const std::vector<std::pair<std::string, std::function<Json(AppWindow&)>>> reads = {
      {"window.title", [](AppWindow& win) { return Json(win.windowTitle().toStdString()); }},
      {"window.theme",
       [](AppWindow& win) {
         // The theme is judged from the palette's window colour, whose lightness runs from 0 to
         // 255: #202020 has 32 and is dark, #f0f0f0 has 240 and is light.
         return Json(win.palette().color(QPalette::Window).lightness() < 128 ? "dark" : "light");
       }},
      {"window.scale_factor", [](AppWindow& win) { return Json(win.devicePixelRatioF()); }},
      {"window.inner_position",
       [](AppWindow& win) {
         // `geometry()` leaves out the window's frame and `frameGeometry()` includes it. That is
         // the whole difference between the inner and outer reads here and below.
         return point(physical(win.geometry().topLeft(), win.devicePixelRatioF()));
       }},
      {"window.outer_position",
       [](AppWindow& win) {
         return point(physical(win.frameGeometry().topLeft(), win.devicePixelRatioF()));
       }},
      {"window.inner_size",
       [](AppWindow& win) {
         return size(physical(win.geometry().size(), win.devicePixelRatioF()));
       }},
      {"window.outer_size",
       [](AppWindow& win) {
         return size(physical(win.frameGeometry().size(), win.devicePixelRatioF()));
       }},
      {"window.current_monitor", [](AppWindow& win) { return monitor(win.screen()); }},
      {"window.primary_monitor",
       [](AppWindow&) { return monitor(QGuiApplication::primaryScreen()); }},
      {"window.available_monitors",
       [](AppWindow&) {
         // With no screens this answers an empty array, unlike the single-monitor reads, which
         // answer null.
         Json list = Json::array();
         for (const QScreen* screen : QGuiApplication::screens()) list.push_back(monitor(screen));
         return list;
       }},
      {"window.cursor_position",
       [](AppWindow& win) { return point(physical(QCursor::pos(), win.devicePixelRatioF())); }},
      {"window.is_visible", [](AppWindow& win) { return Json(win.isVisible()); }},
      {"window.is_focused", [](AppWindow& win) { return Json(win.isActiveWindow()); }},
      {"window.is_enabled", [](AppWindow& win) { return Json(win.isEnabled()); }},
      {"window.is_decorated",
       [](AppWindow& win) { return Json(!win.windowFlags().testFlag(Qt::FramelessWindowHint)); }},
      {"window.is_resizable", [](AppWindow& win) { return Json(win.isResizable()); }},
      {"window.is_maximizable", [](AppWindow& win) { return Json(win.isResizable()); }},
      {"window.is_minimizable", [](AppWindow&) { return Json(true); }},
      {"window.is_closable", [](AppWindow&) { return Json(true); }},
      {"window.is_maximized", [](AppWindow& win) { return Json(win.isMaximized()); }},
      {"window.is_minimized", [](AppWindow& win) { return Json(win.isMinimized()); }},
      {"window.is_fullscreen", [](AppWindow& win) { return Json(win.isFullScreen()); }},
      {"window.is_always_on_top", [](AppWindow& win) { return Json(win.alwaysOnTop); }},
      {"webview.position",
       [](AppWindow& win) { return point(physical(win.view().pos(), win.devicePixelRatioF())); }},
      {"webview.size",
       [](AppWindow& win) { return size(physical(win.view().size(), win.devicePixelRatioF())); }},
  };
  // `read` takes its function by value, so each handler owns a copy and the local table may go
  // when this function returns.
  for (const auto& [name, get] : reads) d.addShellOperation(name, read(w, get), kGrant);

  d.addShellOperation(
      "window.monitor_from_point",
      onWindow<PointArgs>(w,
                          [](AppWindow&, const PointArgs& at) -> Expected<Json> {
                            // The first screen that contains the point wins, so where screens
                            // overlap, as when mirrored, Qt's order decides.
                            for (const QScreen* screen : QGuiApplication::screens()) {
                              const double scale = screen->devicePixelRatio();
                              // The area is scaled exactly as `monitor` scales its position and
                              // size, so a point inside a rectangle the page was given is matched
                              // to that same monitor.
                              const QRect area(physical(screen->geometry().topLeft(), scale),
                                               physical(screen->geometry().size(), scale));
                              // Converting a double outside the range of int is undefined, so the
                              // point is first brought within one billion either way, which int
                              // can hold. The conversion then drops the fraction: 1919.7 becomes
                              // 1919 and still lies on a 1920-pixel-wide screen that starts at 0.
                              if (area.contains(static_cast<int>(std::clamp(at.x, -1e9, 1e9)),
                                                static_cast<int>(std::clamp(at.y, -1e9, 1e9)))) {
                                return monitor(screen);
                              }
                            }
                            // A point outside all the screens is an ordinary answer, not an error.
                            return Json(nullptr);
                          }),
      kGrant);
}

void registerChanges(bridge::Dispatcher& d, WindowManager& w) {
  const std::vector<std::pair<std::string, std::function<void(AppWindow&)>>> changes = {
      {"window.show",
       [](AppWindow& win) {
         // `show()` keeps the minimised state, so a minimised window has to be restored first or
         // it would stay out of sight. `showNormal()` clears the maximised state as well.
         if (win.isMinimized()) win.showNormal();
         win.show();
       }},
      {"window.hide", [](AppWindow& win) { win.hide(); }},
      // Closing from inside a bridge call: let the call answer first.
      {"window.close",
       [](AppWindow& win) { QTimer::singleShot(0, &win, [&win] { win.close(); }); }},
      {"window.center",
       [](AppWindow& win) {
         const QScreen* screen = win.screen();
         if (!screen) return;
         // The frame is centred, not the content, so a title bar counts, and the available area
         // leaves out panels. `move()` also places the frame, so its top-left corner can be used
         // directly. An 800 by 600 frame in an available area of 1920 by 1040 at the origin goes
         // to (560, 220).
         QRect frame = win.frameGeometry();
         frame.moveCenter(screen->availableGeometry().center());
         win.move(frame.topLeft());
       }},
      {"window.minimize", [](AppWindow& win) { win.showMinimized(); }},
      {"window.maximize", [](AppWindow& win) { win.showMaximized(); }},
      {"window.unmaximize", [](AppWindow& win) { win.showNormal(); }},
      {"window.toggle_maximize",
       [](AppWindow& win) { win.isMaximized() ? win.showNormal() : win.showMaximized(); }},
      {"window.set_focus", [&w](AppWindow& win) { w.platform().focus(win.nativeWindow()); }},
      {"window.start_dragging", [](AppWindow& win) { win.nativeWindow().startSystemMove(); }},
      // Shadows and visual effects belong to the window manager's compositor on X11.
      {"window.set_effects", [](AppWindow&) {}},
      // Developer tools come through the remote debugging endpoint instead.
      {"webview.toggle_devtools", [](AppWindow&) {}},
  };
  // Entries with an empty body are registered too, so pages that call them get a null answer and
  // not an unknown-operation error.
  for (const auto& [name, change] : changes) d.addShellOperation(name, act(w, change), kGrant);

  d.addShellOperation("window.set_size",
                      onWindow<SizeArgs>(w,
                                         [](AppWindow& win, const SizeArgs& s) {
                                           // The size was limited to kMaxWindowExtent when
                                           // SizeArgs was read, so no further check is made here.
                                           win.setLogicalSize({s.width, s.height});
                                           return Expected<Json>(nullptr);
                                         }),
                      kGrant);
  d.addShellOperation(
      "window.set_min_size",
      onWindow<MinSizeArgs>(w,
                            [](AppWindow& win, const MinSizeArgs& min) {
                              // When the page gave neither width nor height, this passes 0 by 0,
                              // which lifts the minimum.
                              win.setMinimumLogicalSize({min.size.width, min.size.height});
                              return Expected<Json>(nullptr);
                            }),
      kGrant);
  d.addShellOperation("window.set_position",
                      onWindow<PositionArgs>(w,
                                             [](AppWindow& win, const PositionArgs& at) {
                                               // This takes logical pixels, while
                                               // `window.outer_position` answers physical ones. At
                                               // scale 1.5 a position read as (300, 150) must be
                                               // divided by the scale and set as (200, 100) to
                                               // leave the window where it is.
                                               win.move(at.x, at.y);
                                               return Expected<Json>(nullptr);
                                             }),
                      kGrant);
  d.addShellOperation("window.start_resize_dragging",
                      onWindow<EdgeArgs>(w,
                                         [](AppWindow& win, const EdgeArgs& edge) {
                                           // Qt reports whether the window system took up the
                                           // resize, but that result is dropped: the page gets
                                           // null either way.
                                           win.nativeWindow().startSystemResize(edge.edges);
                                           return Expected<Json>(nullptr);
                                         }),
                      kGrant);
  d.addShellOperation("window.set_background_color",
                      onWindow<ColorArgs>(w,
                                          [](AppWindow& win, const ColorArgs& background) {
                                            win.setTransparentBackground(background.color);
                                            return Expected<Json>(nullptr);
                                          }),
                      kGrant);

  // Some setters also store the value on the window, because the native call alone leaves nothing
  // to read back. `set_decorations` is inverted, since Qt's flag means the absence of a frame.
  const std::vector<std::pair<std::string, std::function<void(AppWindow&, bool)>>> flags = {
      {"window.set_resizable", [](AppWindow& win, bool on) { win.setResizable(on); }},
      {"window.set_decorations",
       [](AppWindow& win, bool on) { win.nativeWindow().setFlag(Qt::FramelessWindowHint, !on); }},
      {"window.set_shadow", [](AppWindow& win, bool on) { win.shadow = on; }},
      {"window.set_always_on_top",
       [&w](AppWindow& win, bool on) {
         // `window.is_always_on_top` answers from this field and doesn't ask the window system, so
         // the field and the platform call must stay together.
         win.alwaysOnTop = on;
         w.platform().setKeepAbove(win.nativeWindow(), on);
       }},
      {"window.set_skip_taskbar",
       [&w](AppWindow& win, bool on) {
         win.skipTaskbar = on;
         w.platform().setSkipTaskbar(win.nativeWindow(), on);
       }},
      {"window.set_ignore_cursor_events",
       [](AppWindow& win, bool on) {
         win.ignoreCursorEvents = on;
         // With this flag, mouse input passes through the window to whatever lies beneath it.
         win.nativeWindow().setFlag(Qt::WindowTransparentForInput, on);
       }},
  };
  for (const auto& [name, apply] : flags) d.addShellOperation(name, setFlag(w, apply), kGrant);
}

void registerCreation(bridge::Dispatcher& d, WindowManager& w) {
  // Answers at once; the calling page then gets "quillory://created" or "quillory://error"
  // with the new window's label, once the window exists or could not be made.
  const bridge::TypedHandler<CreateArgs> create = [&w](const CallContext& context,
                                                       const CreateArgs& args) -> Expected<Json> {
    // Only the id is kept for later. The calling window may close before the timer fires, and a
    // stored pointer would then dangle, while an id is simply not found.
    const std::uint64_t creator = context.windowId;
    // Passing the manager as the timer's context drops the pending creation if the manager is
    // destroyed first. The options are copied into the lambda because `args` ends with this call.
    QTimer::singleShot(0, &w, [&w, creator, options = args.options] {
      AppWindow* caller = w.find(creator);
      auto created = w.create(options);
      // The window is created even when its caller has gone; there is just no page left to tell.
      if (!caller) return;
      if (created) {
        caller->host().deliver(std::string(contract::kCreatedEvent), {{"label", options.label}});
      } else {
        // Refusals by `create`, such as a label already in use, arrive here as an event. Malformed
        // options never get this far: CreateArgs::read fails the call itself.
        caller->host().deliver(std::string(contract::kCreateErrorEvent),
                               {{"label", options.label}, {"error", created.error()}});
      }
    });
    return Json(nullptr);
  };
  // Both names share one handler, and so do the two list operations below, because a window and
  // its web view carry the same label.
  d.addShellOperation<CreateArgs>("window.create", create, kGrant);
  d.addShellOperation<CreateArgs>("webview.create_webview_window", create, kGrant);

  const bridge::SyncHandler list = [&w](const CallContext&, const Args&) -> Expected<Json> {
    Json labels = Json::array();
    for (AppWindow* window : w.windows()) labels.push_back(window->label());
    return labels;
  };
  d.addShellOperation("window.list", list, kGrant);
  d.addShellOperation("webview.list", list, kGrant);
}

void registerEvents(bridge::Dispatcher& d, WindowManager& w) {
  d.addShellOperation<EmitArgs>(
      "event.emit",
      [&w](const CallContext&, const EmitArgs& args) -> Expected<Json> {
        // The sending window isn't left out, so a page that listens for an event it emits hears it
        // too.
        w.emitAll(args.event, args.payload);
        return Json(nullptr);
      },
      kGrant);
  d.addShellOperation<EmitToArgs>(
      "event.emit_to",
      [&w](const CallContext&, const EmitToArgs& args) -> Expected<Json> {
        // `emitTo` returns nothing, so the page can't learn from the null answer whether the label
        // named a window.
        w.emitTo(args.label, args.message.event, args.message.payload);
        return Json(nullptr);
      },
      kGrant);
  d.addShellOperation<ListenArgs>(
      "event.listen",
      [&w](const CallContext& context, const ListenArgs& args) -> Expected<Json> {
        // Listeners belong to the calling window. A `label` argument has no effect here, unlike in
        // the operations built with `onWindow`.
        AppWindow* window = w.find(context.windowId);
        if (!window) return fail("window not found: " + context.label);
        // The page must keep this id, as it is what `event.unlisten` takes. It is looked up only
        // in the window that asked for it.
        return Json(window->host().addListener(args.event));
      },
      kGrant);
  d.addShellOperation<UnlistenArgs>(
      "event.unlisten",
      [&w](const CallContext& context, const UnlistenArgs& args) -> Expected<Json> {
        // A window that is no longer found counts as success, since there is nothing left to
        // remove the listener from.
        if (AppWindow* window = w.find(context.windowId)) {
          window->host().removeListener(static_cast<std::uint64_t>(args.listener));
        }
        return Json(nullptr);
      },
      kGrant);
}

}  // namespace

// The manager is built with a reference to the dispatcher, and the handlers added here refer back
// to the manager. So the dispatcher comes first, then the manager, then this call, and no call may
// be dispatched after the manager has gone.
void registerWindowOperations(bridge::Dispatcher& dispatcher, WindowManager& windows) {
  registerReads(dispatcher, windows);
  registerChanges(dispatcher, windows);
  registerCreation(dispatcher, windows);
  registerEvents(dispatcher, windows);
}

}  // namespace quillory::windows
