#pragma once
// Screen capture on X11: the root window's pixels over a connection of its own, so that it can
// run on a worker thread while the main thread keeps using Qt's connection.
#include <string>

#include "capture/Screenshot.h"
#include "core/Expected.h"

namespace quillory::platform::x11 {

/// Reads the whole screen of the display `displayName` ("" means $DISPLAY). Any thread; each call
/// opens and closes its own connection, so calls may overlap. Fails with the capture texts:
/// "failed to run screencapture: {error}" when no display can be reached, "screencapture failed:
/// {error}" when the server refuses the image, "failed decoding screenshot: {error}" for pixel
/// formats other than true colour.
Expected<capture::RgbImage> captureScreen(const std::string& displayName);

}  // namespace quillory::platform::x11
