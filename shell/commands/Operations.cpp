#include "commands/Operations.h"

#include "commands/NativeCommands.h"
#include "updater/UpdaterOperations.h"
#include "windows/WindowManager.h"

namespace quillory::commands {

std::unique_ptr<process::ShortcutService> registerAllOperations(
    bridge::Dispatcher& dispatcher, windows::WindowManager& windows,
    const process::DeepLinkService& deepLinks, process::ProcessControl process,
    updater::Updater& updates) {
  windows::registerWindowOperations(dispatcher, windows);
  process::registerProcessOperations(dispatcher, deepLinks, std::move(process));
  auto shortcuts = process::registerShortcutOperations(dispatcher, windows);
  updater::registerUpdaterOperations(
      dispatcher, updates, [&windows](const auto&... event) { windows.emitTo(event...); });
  registerNativeCommands(dispatcher, windows);
  registerDownloadOperations(dispatcher);
  return shortcuts;
}

}  // namespace quillory::commands
