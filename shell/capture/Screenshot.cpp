/*
 * Turns a captured RGB picture into a JPEG data URL, and words the failure of the capture tool.
 * screenshotDataUrl drives the picture path: scaledSize picks the target, resizeTriangle resamples
 * when that differs, encodeJpeg compresses through libjpeg, and base64 makes the bytes text. The
 * resampler works out weights for columns and rows separately, then applies them in two passes.
 * Fatal libjpeg errors jump back into encodeJpeg, which turns them into an ordinary failed result.
 */
#include "capture/Screenshot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace quillory::capture {

Size scaledSize(int width, int height) {
  const int longer = std::max(width, height);
  if (longer <= kMaxSide) return {width, height};
  // For 2560x1440 the scale is 0.5 and the result 1280x720.
  const double scale = static_cast<double>(kMaxSide) / longer;
  // std::round rounds halves away from zero.
  const auto side = [scale](int value) {
    // The minimum of 1 matters for thin pictures: 5000x1 has scale 0.256, and its height would
    // round to 0.
    return std::max(1, static_cast<int>(std::round(value * scale)));
  };
  return {side(width), side(height)};
}

namespace {

/// Contributions of the source samples to each destination sample along one axis.
struct Taps {
  std::vector<int> first;      // first source index per destination index
  std::vector<int> count;      // number of source samples
  std::vector<float> weights;  // count[i] weights per destination index, at offset[i]
  std::vector<std::size_t> offset;
};

// Both sizes must be at least 1, as one is a divisor and the other bounds a clamp. For 4 samples
// reduced to 2, ratio and support are 2; destination 0 has its center at 1.0 and takes samples 0
// to 2 with raw weights 0.75, 0.75 and 0.25.
Taps triangleTaps(int source, int destination) {
  Taps taps;
  taps.first.resize(static_cast<std::size_t>(destination));
  taps.count.resize(static_cast<std::size_t>(destination));
  taps.offset.resize(static_cast<std::size_t>(destination));
  const double ratio = static_cast<double>(source) / destination;
  const double widen = std::max(1.0, ratio);  // the filter stretches when reducing
  const double support = widen;               // the triangle reaches 1 source pixel × widen
  for (int i = 0; i < destination; ++i) {
    const double center = (i + 0.5) * ratio;
    const int left = std::clamp(static_cast<int>(std::floor(center - support)), 0, source - 1);
    const int right = std::clamp(static_cast<int>(std::ceil(center + support)), left + 1, source);
    const auto index = static_cast<std::size_t>(i);
    taps.first[index] = left;
    taps.offset[index] = taps.weights.size();
    double sum = 0;
    const std::size_t start = taps.weights.size();
    for (int s = left; s < right; ++s) {
      const double t = std::abs((s - (center - 0.5)) / widen);
      const double w = t < 1.0 ? 1.0 - t : 0.0;
      taps.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // Samples cut off at the picture's edge leave a smaller sum; dividing by it makes the weights
    // add up to 1, so brightness holds there. Raw weights 0.75, 0.75 and 0.25 sum to 1.75 and
    // become about 0.43, 0.43 and 0.14.
    if (sum > 0) {
      for (std::size_t k = start; k < taps.weights.size(); ++k) {
        taps.weights[k] = static_cast<float>(taps.weights[k] / sum);
      }
    }
    taps.count[index] = right - left;
  }
  return taps;
}

std::uint8_t toByte(float value) {
  // The clamp comes before the cast because a float sum can land a little outside 0 to 255, which
  // would wrap round.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

RgbImage resizeTriangle(const RgbImage& source, int width, int height) {
  if (width == source.width && height == source.height) return source;
  const Taps columns = triangleTaps(source.width, width);
  const Taps rows = triangleTaps(source.height, height);

  // Down first, one destination row at a time over whole source rows (the long, regular loop
  // the compiler vectorises), then across that single row.
  const auto sourceRow = static_cast<std::size_t>(source.width) * 3;
  const auto across = static_cast<std::size_t>(width) * 3;
  RgbImage result{width, height, std::vector<std::uint8_t>(across * height)};
  // Floats carry the row between the passes, so values are rounded to bytes only once, at the end.
  std::vector<float> line(sourceRow);
  for (int y = 0; y < height; ++y) {
    const auto iy = static_cast<std::size_t>(y);
    std::fill(line.begin(), line.end(), 0.0F);
    const float* w = rows.weights.data() + rows.offset[iy];
    for (int k = 0; k < rows.count[iy]; ++k) {
      const std::uint8_t* in =
          source.pixels.data() + static_cast<std::size_t>(rows.first[iy] + k) * sourceRow;
      const float weight = w[k];
      for (std::size_t i = 0; i < sourceRow; ++i) line[i] += weight * in[i];
    }
    std::uint8_t* out = result.pixels.data() + iy * across;
    for (int x = 0; x < width; ++x) {
      const auto ix = static_cast<std::size_t>(x);
      const float* cw = columns.weights.data() + columns.offset[ix];
      const float* p = line.data() + static_cast<std::size_t>(columns.first[ix]) * 3;
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < columns.count[ix]; ++k, p += 3) {
        r += cw[k] * p[0];
        g += cw[k] * p[1];
        b += cw[k] * p[2];
      }
      out[ix * 3] = toByte(r);
      out[ix * 3 + 1] = toByte(g);
      out[ix * 3 + 2] = toByte(b);
    }
  }
  return result;
}

namespace {

// The manager has to stay the first member: libjpeg only knows that part, and onJpegError casts
// its address back to the whole struct.
struct JpegError {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void onJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  // libjpeg does not allow error_exit to return, so control goes back to the setjmp in encodeJpeg,
  // which then yields 1.
  std::longjmp(error->jump, 1);
}

}  // namespace

Expected<std::string> encodeJpeg(const RgbImage& image, int quality) {
  // The row loop below reads through raw pointers, so the byte count must match exactly: 2x2
  // pixels need 12. Widening width first keeps the product out of int.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    return fail("JPEG encoding failed: image of " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " pixels has " +
                std::to_string(image.pixels.size()) + " bytes");
  }
  // Only plain data lives between setjmp and longjmp.
  jpeg_compress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = onJpegError;
  unsigned long size = 163840;  // NOLINT(google-runtime-int): libjpeg's type
  auto* const initial = static_cast<unsigned char*>(std::malloc(size));
  unsigned char* buffer = initial;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    if (buffer != initial) std::free(buffer);
    std::free(initial);
    return fail(std::string("JPEG encoding failed: ") + error.message);
  }
  jpeg_create_compress(&info);
  // The library gets the addresses of buffer and size; after jpeg_finish_compress they hold the
  // final block and the JPEG's length.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first, and the quality goes on top of
  // them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const auto stride = static_cast<std::size_t>(image.width) * 3;
  while (info.next_scanline < info.image_height) {
    // jpeg_write_scanlines advances next_scanline, which ends the loop; its row type is not const,
    // hence the cast.
    auto* row = const_cast<JSAMPLE*>(image.pixels.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  // The destination replaces the buffer when it outgrows it; the first one stays ours.
  if (buffer != initial) std::free(buffer);
  std::free(initial);
  return bytes;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of three bytes, full or not, gives four characters: 5 bytes give 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Going through uint8_t stops a byte above 127 from being sign-extended over its neighbours
    // where char is signed. Man packs to 0x4D616E, whose four 6-bit parts give TWFu.
    const auto n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8 |
                   static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One byte left gives two characters and two pads, M becoming TQ==; two left give three and
    // one pad, Ma becoming TWE=.
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Expected<std::string> screenshotDataUrl(const RgbImage& captured) {
  const Size size = scaledSize(captured.width, captured.height);
  auto jpeg = size.width == captured.width && size.height == captured.height
                  ? encodeJpeg(captured)
                  : encodeJpeg(resizeTriangle(captured, size.width, size.height));
  if (!jpeg) return Error{jpeg.error()};
  return std::string(kDataUrlPrefix) + base64(*jpeg);
}

std::string captureToolFailure(std::string_view standardError) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!standardError.empty() && isSpace(standardError.front())) standardError.remove_prefix(1);
  while (!standardError.empty() && isSpace(standardError.back())) standardError.remove_suffix(1);
  std::string lower(standardError);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // One of these words is enough, so Permission denied gives the permission text, while text of
  // white space alone was trimmed to nothing and gets the generic message.
  for (const char* word : {"not authorized", "permission", "denied"}) {
    if (lower.find(word) != std::string::npos) return std::string(kScreenPermissionText);
  }
  if (!standardError.empty()) return "screencapture failed: " + std::string(standardError);
  return "screencapture command failed";
}

}  // namespace quillory::capture
