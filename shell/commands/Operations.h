#pragma once
// Every operation a page can call, registered in one place so that the shell and its tests see
// the same set.
#include <memory>

#include "bridge/Dispatcher.h"
#include "process/ProcessOperations.h"
#include "process/ShortcutOperations.h"
#include "updater/Updater.h"

namespace quillory::windows {
class WindowManager;
}

namespace quillory::commands {

/// The window shell's operations (windows, events, application, opener, process, deep links,
/// global shortcuts, updates, downloads) and the native commands. The returned shortcut service
/// serves the shortcut operations: keep it alive while the dispatcher is in use.
std::unique_ptr<process::ShortcutService> registerAllOperations(
    bridge::Dispatcher& dispatcher, windows::WindowManager& windows,
    const process::DeepLinkService& deepLinks, process::ProcessControl process,
    updater::Updater& updates);

}  // namespace quillory::commands
