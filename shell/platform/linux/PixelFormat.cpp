/*
 * Decodes raw X image bytes into tightly packed 8-bit RGB. decodeZPixmap first rejects formats,
 * geometry and buffer lengths its loops could not read, then takes either a direct byte copy for
 * the usual 32-bit layout or a general path that assembles each pixel and passes it through one
 * Channel per colour. Failures come back as an Expected error before any pixel is written.
 */
#include "platform/linux/PixelFormat.h"

#include <bit>
#include <string>

namespace quillory::platform::x11 {

namespace {

/// Extracts one channel given its mask and widens it to 8 bits.
struct Channel {
  // Position and width describe the mask fully only if its bits are contiguous: 0xF800 gives shift
  // 11 and bits 5. A zero mask gives bits 0, which the call operator answers with 0.
  explicit Channel(std::uint32_t mask)
      : shift(mask ? std::countr_zero(mask) : 0), bits(std::popcount(mask)), mask(mask) {}

  [[nodiscard]] std::uint8_t operator()(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t value = (pixel & mask) >> shift;
    // Wide channels keep their top 8 bits: with 10 bits, 1023 >> 2 is 255.
    if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
    // Replicate the high bits so that full scale stays 255 (5 bits 31 → 255).
    const std::uint32_t max = (1U << bits) - 1;
    // Adding max / 2 rounds to the nearest value: a 5-bit 16 gives (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
  }

  int shift;
  int bits;
  std::uint32_t mask;
};

}  // namespace

Expected<capture::RgbImage> decodeZPixmap(std::span<const std::uint8_t> data, int width, int height,
                                          const PixelLayout& layout) {
  const auto failed = [](const std::string& why) {
    return fail("failed decoding screenshot: " + why);
  };
  const int bpp = layout.bitsPerPixel;
  if (bpp != 16 && bpp != 24 && bpp != 32) {
    return failed("unsupported pixel format of " + std::to_string(bpp) + " bits per pixel");
  }
  const int bytesPerPixel = bpp / 8;
  // The stride may exceed the pixels of a row because of padding, but a smaller one would make the
  // loops read into the next row.
  if (width <= 0 || height <= 0 || layout.stride < width * bytesPerPixel) {
    return failed("bad image geometry " + std::to_string(width) + "x" + std::to_string(height) +
                  " with " + std::to_string(layout.stride) + " bytes per row");
  }
  // Widened before multiplying, so that a large image does not overflow int.
  const auto needed = static_cast<std::size_t>(layout.stride) * static_cast<std::size_t>(height);
  if (data.size() < needed) {
    return failed("image data of " + std::to_string(data.size()) + " bytes, expected " +
                  std::to_string(needed));
  }
  const Channel red(layout.redMask), green(layout.greenMask), blue(layout.blueMask);
  capture::RgbImage image{width, height,
                          std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  std::uint8_t* out = image.pixels.data();
  // The common case (BGRX bytes): read the channels directly.
  if (bpp == 32 && !layout.mostSignificantByteFirst && layout.redMask == 0xFF0000 &&
      layout.greenMask == 0x00FF00 && layout.blueMask == 0x0000FF) {
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * layout.stride;
      for (int x = 0; x < width; ++x, row += 4) {
        *out++ = row[2];
        *out++ = row[1];
        *out++ = row[0];
      }
    }
    return image;
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * layout.stride;
    for (int x = 0; x < width; ++x, row += bytesPerPixel) {
      std::uint32_t pixel = 0;
      for (int b = 0; b < bytesPerPixel; ++b) {
        // With the most significant byte first, the bytes F8 00 become 0xF800; otherwise they
        // become 0x00F8.
        const int shift = layout.mostSignificantByteFirst ? (bytesPerPixel - 1 - b) * 8 : b * 8;
        pixel |= static_cast<std::uint32_t>(row[b]) << shift;
      }
      *out++ = red(pixel);
      *out++ = green(pixel);
      *out++ = blue(pixel);
    }
  }
  return image;
}

}  // namespace quillory::platform::x11
