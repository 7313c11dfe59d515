#pragma once
// Screenshots as the interface receives them: an 8-bit RGB picture whose longer side is at most
// 1280 pixels, encoded as JPEG of quality 82 and sent as a "data:image/jpeg;base64," URL.
// Everything here is pure and thread-safe: the capture worker calls it off the main thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Expected.h"

namespace quillory::capture {

inline constexpr int kMaxSide = 1280;
inline constexpr int kJpegQuality = 82;
inline constexpr std::string_view kDataUrlPrefix = "data:image/jpeg;base64,";

/// Packed 8-bit RGB rows, top to bottom, no padding: pixels.size() == width * height * 3.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

/// The size a screenshot is sent at: unchanged when its longer side is at most 1280, otherwise
/// scaled so that the longer side is 1280, each side rounded half away from zero and at least 1.
Size scaledSize(int width, int height);

/// Resamples with a triangle (linear) filter whose support widens with the reduction, so that a
/// downscale averages every source pixel it covers instead of skipping some.
RgbImage resizeTriangle(const RgbImage& source, int width, int height);

/// Baseline JPEG of the given quality; fails with "JPEG encoding failed: {error}".
Expected<std::string> encodeJpeg(const RgbImage& image, int quality = kJpegQuality);

/// Standard Base64 (A–Z a–z 0–9 + /, padded with "=").
std::string base64(std::string_view bytes);

/// Scale (if needed), encode and wrap a captured picture as the screenshot data URL.
Expected<std::string> screenshotDataUrl(const RgbImage& captured);

/// The error a failed capture tool reports, from its standard error text: the screen-recording
/// permission text when the text speaks of authorisation, else the text itself, else a generic one.
std::string captureToolFailure(std::string_view standardError);

/// The permission text that names the product and where to enable it.
inline constexpr std::string_view kScreenPermissionText =
    "Screenshot access is required on macOS. Enable Quillory in System Settings -> Privacy & "
    "Security -> Screen Recording (Apple's permission name for screenshot capture), then retry.";

}  // namespace quillory::capture
