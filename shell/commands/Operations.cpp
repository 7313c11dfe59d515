#include "commands/Operations.h"

#include "commands/NativeCommands.h"
#include "windows/WindowManager.h"

namespace quillory::commands {

std::unique_ptr<services::ShortcutService> registerAllOperations(
    bridge::Dispatcher& dispatcher, windows::WindowManager& windows,
    const services::DeepLinkService& deepLinks, services::ProcessControl process) {
  windows::registerWindowOperations(dispatcher, windows);
  services::registerServiceOperations(dispatcher, deepLinks, std::move(process));
  auto shortcuts = services::registerShortcutOperations(dispatcher, windows);
  registerNativeCommands(dispatcher, windows);
  return shortcuts;
}

}  // namespace quillory::commands
