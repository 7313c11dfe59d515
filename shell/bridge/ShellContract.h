#pragma once
// Names the shell and the interface must spell alike: window labels and the shell's own events.
// The interface's copy is overlay_windows/shellContract.ts; a native test checks that the two
// agree, key by key.
#include <array>
#include <string_view>

namespace quillory::contract {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kOverlayLabel = "overlay";

/// To the page that asked for a window, once it exists: {label}.
inline constexpr std::string_view kCreatedEvent = "quillory://created";
/// To the page that asked for a window that could not be made: {label, error}.
inline constexpr std::string_view kCreateErrorEvent = "quillory://error";
/// To a window's page when its size changed: {width, height}.
inline constexpr std::string_view kResizedEvent = "quillory://resized";
/// To the page that registered a global chord: {shortcut, state}.
inline constexpr std::string_view kGlobalShortcutEvent = "quillory://global-shortcut";
/// To every page when a link on the application's scheme is opened: [url].
inline constexpr std::string_view kDeepLinkEvent = "quillory://deep-link";
/// The same link as plain text, for the sign-in hand-off.
inline constexpr std::string_view kDeepLinkUrlEvent = "deep-link-url";
/// To the page downloading an update: {rid, event, data}.
inline constexpr std::string_view kUpdaterDownloadEvent = "quillory://updater-download";

/// One `key: 'value'` line of the interface's constants.
struct Name {
  std::string_view tsKey;
  std::string_view value;
};

/// `WINDOW_LABELS` in the interface.
inline constexpr std::array<Name, 2> kWindowLabels = {{
    {"main", kMainLabel},
    {"overlay", kOverlayLabel},
}};

/// `SHELL_EVENTS` in the interface.
inline constexpr std::array<Name, 7> kShellEvents = {{
    {"created", kCreatedEvent},
    {"createError", kCreateErrorEvent},
    {"resized", kResizedEvent},
    {"globalShortcut", kGlobalShortcutEvent},
    {"deepLink", kDeepLinkEvent},
    {"deepLinkUrl", kDeepLinkUrlEvent},
    {"updaterDownload", kUpdaterDownloadEvent},
}};

}  // namespace quillory::contract
