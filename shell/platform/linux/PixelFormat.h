#pragma once
// Turning an X server's Z-pixmap image data into packed RGB. Pure, so that the formats can be
// checked without a server.
#include <cstdint>
#include <span>

#include "capture/Screenshot.h"
#include "core/Expected.h"

namespace quillory::platform::x11 {

struct PixelLayout {
  int bitsPerPixel = 32;
  int stride = 0;  // bytes per row, padding included
  std::uint32_t redMask = 0xFF0000;
  std::uint32_t greenMask = 0x00FF00;
  std::uint32_t blueMask = 0x0000FF;
  bool mostSignificantByteFirst = false;
};

/// Converts the rows of a true-colour image of 16, 24 or 32 bits per pixel; other formats and
/// short data fail with "failed decoding screenshot: {error}".
Expected<capture::RgbImage> decodeZPixmap(std::span<const std::uint8_t> data, int width, int height,
                                          const PixelLayout& layout);

}  // namespace quillory::platform::x11
