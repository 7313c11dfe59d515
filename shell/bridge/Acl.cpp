/*
 * Decides from a window's label whether a grant covers it, recognises shell operation names by
 * their prefix, and words the two refusals.
 */
#include "bridge/Acl.h"

#include <algorithm>
#include <array>

#include "bridge/ShellContract.h"

namespace quillory::bridge {

namespace {

// Groups of the window shell.
constexpr std::array<std::string_view, 13> kShellGroups = {
    "window.", "webview.", "event.",   "app.",       "global_shortcut.",
    "opener.", "process.", "updater.", "deep_link.", "image.",
    "menu.",   "path.",    "download."};

}  // namespace

bool grants(Grant grant, std::string_view label) {
  switch (grant) {
    case Grant::EveryWindow:
      return true;
    case Grant::MainAndOverlay:
      return label == contract::kMainLabel || label == contract::kOverlayLabel;
    case Grant::MainWindow:
      return label == contract::kMainLabel;
  }
  // Reached only by a value outside the enum, which is granted to no window.
  return false;
}

bool isShellOperationName(std::string_view name) {
  // The dot belongs to each prefix, so "window.show" matches while "windows" does not; whether the
  // operation exists is not checked here.
  return std::any_of(kShellGroups.begin(), kShellGroups.end(),
                     [&](std::string_view group) { return name.starts_with(group); });
}

std::string notFoundError(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string aclError(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace quillory::bridge
