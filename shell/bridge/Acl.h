#pragma once
// The access list: who may call an operation, declared where the operation is registered.
// Native commands are open to every window; the window shell's own operations ("group.name")
// only to the windows they are granted to, and a shell name nobody registered is refused with
// the access error whoever asks.
#include <string>
#include <string_view>

namespace quillory::bridge {

enum class Grant {
  EveryWindow,
  MainAndOverlay,  // the windows labelled "main" and "overlay"
  MainWindow,      // the window labelled "main" only
};

/// Whether a window labelled `label` may call an operation registered with `grant`.
bool grants(Grant grant, std::string_view label);

/// Whether a name belongs to the window shell's own operations (a "group.operation" name).
bool isShellOperationName(std::string_view name);

std::string notFoundError(std::string_view name);
std::string aclError(std::string_view name);

}  // namespace quillory::bridge
