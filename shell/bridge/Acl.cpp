#include "bridge/Acl.h"

#include <algorithm>
#include <array>

namespace quillory::bridge {

namespace {

// Groups of the window shell. A name "group.operation" in one of these groups is a shell
// operation; one not in the granted set is refused with the ACL error, whoever asks.
constexpr std::array<std::string_view, 12> kShellGroups = {
    "window.",          "webview.", "event.",   "app.",
    "global_shortcut.", "opener.",  "process.", "updater.",
    "deep_link.",       "image.",   "menu.",    "path."};

constexpr auto kGranted = std::to_array<std::string_view>({
    // Windows.
    "window.list",
    "window.create",
    "window.show",
    "window.hide",
    "window.close",
    "window.center",
    "window.minimize",
    "window.maximize",
    "window.unmaximize",
    "window.toggle_maximize",
    "window.set_size",
    "window.set_min_size",
    "window.set_position",
    "window.set_resizable",
    "window.set_decorations",
    "window.set_shadow",
    "window.set_background_color",
    "window.set_always_on_top",
    "window.set_skip_taskbar",
    "window.set_ignore_cursor_events",
    "window.set_effects",
    "window.set_focus",
    "window.start_dragging",
    "window.start_resize_dragging",
    "window.title",
    "window.theme",
    "window.scale_factor",
    "window.inner_position",
    "window.outer_position",
    "window.inner_size",
    "window.outer_size",
    "window.current_monitor",
    "window.primary_monitor",
    "window.available_monitors",
    "window.monitor_from_point",
    "window.cursor_position",
    "window.is_visible",
    "window.is_focused",
    "window.is_enabled",
    "window.is_decorated",
    "window.is_resizable",
    "window.is_maximizable",
    "window.is_minimizable",
    "window.is_closable",
    "window.is_maximized",
    "window.is_minimized",
    "window.is_fullscreen",
    "window.is_always_on_top",
    // Web views.
    "webview.create_webview_window",
    "webview.list",
    "webview.position",
    "webview.size",
    "webview.toggle_devtools",
    // Events.
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    // Application.
    "app.name",
    "app.version",
    "app.identifier",
    "app.shell_version",
    "app.bundle_type",
    "app.register_listener",
    "app.remove_listener",
    // Global shortcuts.
    "global_shortcut.register",
    "global_shortcut.unregister",
    "global_shortcut.unregister_all",
    "global_shortcut.is_registered",
    // URL opener.
    "opener.open_url",
    "opener.reveal_item_in_dir",
    // Process.
    "process.restart",
    "process.exit",
    // Updater.
    "updater.check",
    "updater.download",
    "updater.install",
    "updater.download_and_install",
    // Deep links.
    "deep_link.get_current",
});

}  // namespace

std::span<const std::string_view> grantedShellOperations() { return kGranted; }

bool isShellOperationName(std::string_view name) {
  return std::any_of(kShellGroups.begin(), kShellGroups.end(),
                     [&](std::string_view group) { return name.starts_with(group); });
}

bool shellOperationAllowed(std::string_view name, std::string_view label) {
  if (label != kMainLabel && label != kOverlayLabel) return false;
  return std::find(kGranted.begin(), kGranted.end(), name) != kGranted.end();
}

std::string notFoundError(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string aclError(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace quillory::bridge
