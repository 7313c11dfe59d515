/*
 * Checks the path from raw RGB pixels to a JPEG data URL, using pictures painted in memory so that
 * no screen is captured. Sources come from a colour function, go through the scaling, resizing,
 * encoding and base64 calls, and are read back by a small base64 reader and libjpeg's
 * decompressor. Sizes, weights and failure texts are compared exactly, while decoded colours get a
 * tolerance because JPEG is lossy. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "capture/Screenshot.h"

using namespace quillory::capture;

namespace {

// Calls color once per pixel, row by row; it must return three values that fit in 0 to 255, since
// they are narrowed to bytes. Rows are packed without padding, so with a width of 64 the pixel (2,
// 1) starts at byte (64 + 2) × 3 = 198.
RgbImage filled(int width, int height, auto color) {
  RgbImage image{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto [r, g, b] = color(x, y);
      std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(r);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(b);
    }
  }
  return image;
}

// Gathers six bits per character and emits a byte whenever eight are ready. For "Zg==", Z is 25
// and g is 32, so acc is 1632 with 12 bits held; 1632 >> 4 gives 102, the letter f, and the last
// four bits are dropped. Characters outside the alphabet are skipped like padding, so callers must
// check the alphabet themselves.
std::string unbase64(const std::string& text) {
  std::string out;
  int bits = 0;
  std::uint32_t acc = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;  // padding
    // acc is never cleared: bits already used move up and fall off the top, which is well defined
    // for an unsigned type. At most 12 of its bits are still needed at any time.
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  return out;
}

/// What a JPEG decoder sees in the bytes.
struct Decoded {
  int width = 0;
  int height = 0;
  int components = 0;
  // Starts true so that a Decoded never filled from a header fails the baseline check instead of
  // passing it.
  bool progressive = true;
  std::vector<int> luminanceTable;  // first row of the luminance quantisation table
  RgbImage image;
};

// libjpeg gives its error callback only the jpeg_error_mgr pointer. Because manager is the first
// member, that pointer can be cast back to the whole struct to reach jump, so it has to stay
// first.
struct ErrorJump {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
};

Decoded decode(const std::string& jpeg) {
  jpeg_decompress_struct info{};
  ErrorJump error;
  // This call fills in the default handlers, so the override below must follow it. The default
  // error_exit ends the process, and a replacement may not return to libjpeg, hence the longjmp.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = [](j_common_ptr i) {
    std::longjmp(reinterpret_cast<ErrorJump*>(i->err)->jump, 1);
  };
  Decoded out;
  // Returns 0 when first passed and 1 when error_exit jumps back. It has to come before the first
  // libjpeg call that can fail.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    ADD_FAILURE() << "not a JPEG";
    return out;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  out.width = static_cast<int>(info.image_width);
  out.height = static_cast<int>(info.image_height);
  out.components = info.num_components;
  out.progressive = info.progressive_mode != 0;
  // Reading the header has already loaded the tables. quantval is in row order rather than the
  // file's zigzag order, so the first eight entries are the top row.
  for (int i = 0; i < 8; ++i) out.luminanceTable.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
  // Must sit between reading the header, which sets a default, and starting decompression, which
  // acts on the choice. RGB gives three bytes per pixel, the layout of RgbImage.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.image = {out.width, out.height, std::vector<std::uint8_t>(out.width * out.height * 3)};
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the next
  // row's place in the buffer.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.image.pixels.data() + info.output_scanline * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

}  // namespace

// The longer side sets one scale for both: 1000x3000 uses 1280 / 3000, so 1000 becomes 426.67 and
// rounds to 427. Sizes already within the limit come back unchanged, never enlarged.
TEST(Screenshot, ScaledSizeKeepsTheLongerSideAtMost1280RoundingHalvesUp) {
  struct Case {
    Size in, out;
  };
  const std::vector<Case> cases = {
      {{2880, 1800}, {1280, 800}},
      {{1000, 3000}, {427, 1280}},
      {{1280, 720}, {1280, 720}},
      {{1280, 1280}, {1280, 1280}},
      {{640, 480}, {640, 480}},
      {{1281, 1}, {1280, 1}},
      // Scale 0.5: 2.5 → 3, 4.5 → 5 (halves away from zero, not to even), 0.5 → 1.
      {{2560, 5}, {1280, 3}},
      {{2560, 9}, {1280, 5}},
      {{2560, 1}, {1280, 1}},
      // 5000 × 0.256 = 1280, 1 × 0.256 rounds to 0 and is raised to 1.
      {{1, 5000}, {1, 1280}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaledSize(c.in.width, c.in.height), c.out)
        << c.in.width << "x" << c.in.height << " gave " << scaledSize(c.in.width, c.in.height).width
        << "x" << scaledSize(c.in.width, c.in.height).height;
  }
}

TEST(Screenshot, TriangleFilterWeighsEverySourcePixelItCovers) {
  // Halving [0 60 120 180]: the triangle is two source pixels wide on each side of the output
  // centre (1.0 and 3.0), weights 3/7, 3/7, 1/7 → 42.86 and 137.14.
  const RgbImage ramp = filled(4, 1, [](int x, int) {
    const int v = x * 60;
    return std::tuple{v, v, v};
  });
  const RgbImage half = resizeTriangle(ramp, 2, 1);
  // Around centre 1.0 the source pixel centres 0.5, 1.5 and 2.5 weigh 0.75, 0.75 and 0.25, which
  // divided by their sum are the sevenths above. So 60 × 3/7 + 120 × 1/7 = 42.86, stored as 43.
  EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{43, 43, 43, 137, 137, 137}));

  // A one-pixel checkerboard halved averages to grey; point sampling would keep black or white.
  const RgbImage checker = filled(64, 64, [](int x, int y) {
    const int v = (x + y) % 2 ? 255 : 0;
    return std::tuple{v, v, v};
  });
  const RgbImage grey = resizeTriangle(checker, 32, 32);
  // The outer two pixels are skipped because the triangle is cut off at the border, where black
  // and white no longer weigh the same. The tolerance covers the true mean, 127.5.
  for (int y = 2; y < 30; ++y) {
    for (int x = 2; x < 30; ++x) {
      EXPECT_NEAR(grey.pixels[(y * 32 + x) * 3], 128, 2) << x << "," << y;
    }
  }

  // A flat colour stays exactly that colour, edges included.
  const RgbImage flat = filled(2880, 9, [](int, int) { return std::tuple{10, 200, 77}; });
  // Neither ratio is a whole number (2880 / 1280 and 9 / 4 are both 2.25), so the weights differ
  // from pixel to pixel. Weights that did not add up to one would shift the colour.
  const RgbImage small = resizeTriangle(flat, 1280, 4);
  for (std::size_t i = 0; i < small.pixels.size(); i += 3) {
    ASSERT_EQ((std::tuple{small.pixels[i], small.pixels[i + 1], small.pixels[i + 2]}),
              (std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>{10, 200, 77}));
  }
}

// Runs the whole chain for a scaled landscape, a scaled portrait and a picture that needs no
// scaling. The quantisation row proves the quality: 200 − 2 × 82 = 36 %, so a standard entry of 16
// becomes 5.76 and is stored as 6.
TEST(Screenshot, DataUrlIsABaselineQuality82JpegOfTheScaledSize) {
  struct Case {
    Size in, out;
  };
  for (const Case& c : std::vector<Case>{
           {{2880, 1800}, {1280, 800}}, {{1000, 3000}, {427, 1280}}, {{1280, 720}, {1280, 720}}}) {
    // Left half red, right half a blue ramp going down.
    const RgbImage source = filled(c.in.width, c.in.height, [&](int x, int y) {
      if (x < c.in.width / 2) return std::tuple{220, 20, 20};
      // Dividing by the height less one makes the bottom row exactly 255.
      return std::tuple{0, 0, y * 255 / (c.in.height - 1)};
    });
    auto url = screenshotDataUrl(source);
    ASSERT_TRUE(url) << url.error();
    ASSERT_EQ(url->rfind("data:image/jpeg;base64,", 0), 0U);
    const std::string payload = url->substr(kDataUrlPrefix.size());
    EXPECT_EQ(payload.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Needed along with the alphabet check, because unbase64 would pass over stray characters and
    // missing padding silently.
    EXPECT_EQ(payload.size() % 4, 0U);

    const Decoded jpeg = decode(unbase64(payload));
    EXPECT_EQ(jpeg.width, c.out.width);
    EXPECT_EQ(jpeg.height, c.out.height);
    EXPECT_EQ(jpeg.components, 3);
    EXPECT_FALSE(jpeg.progressive);
    // libjpeg's standard luminance table scaled for quality 82 (factor 36 %).
    EXPECT_EQ(jpeg.luminanceTable, (std::vector<int>{6, 4, 4, 6, 9, 14, 18, 22}));

    const auto at = [&](int x, int y) {
      const std::uint8_t* p = &jpeg.image.pixels[(y * jpeg.width + x) * 3];
      return std::tuple<int, int, int>{p[0], p[1], p[2]};
    };
    // Sampled in the middle of the red half, away from the colour edge that JPEG blurs.
    const auto [r, g, b] = at(jpeg.width / 4, jpeg.height / 2);
    EXPECT_NEAR(r, 220, 8);
    EXPECT_NEAR(g, 20, 8);
    EXPECT_NEAR(b, 20, 8);
    // The last row has to be full blue, which also shows that the rows were not flipped or cut
    // short.
    const auto [r2, g2, b2] = at(jpeg.width * 3 / 4, jpeg.height - 1);
    EXPECT_NEAR(r2, 0, 8);
    EXPECT_NEAR(b2, 255, 8);
    (void)g2;
  }
}

// A 10x10 picture needs 300 bytes, so one with 10 must be refused before the encoder reads past
// its end.
TEST(Screenshot, EncodingFailuresAreReportedWithTheirCause) {
  const RgbImage wrongSize{10, 10, std::vector<std::uint8_t>(10)};
  auto bad = encodeJpeg(wrongSize);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "JPEG encoding failed: image of 10x10 pixels has 10 bytes");

  // The encoder's own failure (it refuses sides over 65500) comes back instead of ending the
  // process.
  const RgbImage tooWide{65501, 1, std::vector<std::uint8_t>(65501 * 3)};
  auto refused = encodeJpeg(tooWide);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "JPEG encoding failed: Maximum supported image dimension is 65500 pixels");
}

// The inputs cover each padding length: none, one and two signs. The last one, FB FF BF, splits
// into 62, 63, 62, 63 and so reaches both symbols of the alphabet; its bytes also have the top bit
// set, which a signed char would turn negative.
TEST(Screenshot, Base64MatchesTheStandardVectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
  };
  for (const auto& [in, out] : vectors) EXPECT_EQ(base64(in), out) << in;
}

// Shows that the tool's text is trimmed, that permission wording is recognised in either case, and
// that other text is kept behind a prefix. Output that is blank after trimming gets the general
// text.
TEST(Screenshot, CaptureToolFailuresMapToTheirTexts) {
  const std::string permission(kScreenPermissionText);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  screencapture: not authorized to capture screen\n", permission},
      {"Permission check failed", permission},
      {"ACCESS DENIED", permission},
      {"\t could not create image from display \n",
       "screencapture failed: could not create image from display"},
      {"", "screencapture command failed"},
      {" \n\t ", "screencapture command failed"},
  };
  for (const auto& [stderrText, expected] : cases) {
    EXPECT_EQ(captureToolFailure(stderrText), expected) << stderrText;
  }
}
