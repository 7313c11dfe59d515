#pragma once
// The update endpoint and public key this build was made with, generated from the build
// settings file (settings.cmake).
#include <string_view>

namespace quillory::updater {

extern const std::string_view kBuildUpdateEndpoint;
extern const std::string_view kBuildUpdatePublicKey;

}  // namespace quillory::updater
