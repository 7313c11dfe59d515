#pragma once
// The window shell's updater operations over the updater service.
#include <functional>
#include <string>

#include "bridge/Dispatcher.h"
#include "bridge/ShellContract.h"
#include "updater/Updater.h"

namespace quillory::updater {

/// Download progress reaches the calling window's listeners under this event, with the update's
/// `rid` beside the download event's own fields.
inline constexpr const char* kDownloadEvent = contract::kUpdaterDownloadEvent.data();

/// Delivers an event to the listeners of the window labelled `label`.
using WindowEventSink = std::function<void(const std::string& label, const std::string& event,
                                           const bridge::Json& payload)>;

void registerUpdaterOperations(bridge::Dispatcher& dispatcher, Updater& updater,
                               WindowEventSink emitTo);

/// The settings this build was made with, for the running executable.
UpdaterSettings buildUpdaterSettings();

}  // namespace quillory::updater
