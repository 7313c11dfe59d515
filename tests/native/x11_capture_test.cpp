/*
 * Checks that raw X11 image bytes become tightly packed RGB, and that decoding and capture
 * failures come back as exact error texts. The decoding tests feed hand-built buffers to
 * decodeZPixmap, so they need no X server. The capture test goes through captureScreen with
 * displays that cannot be opened, and temporarily changes the process-wide DISPLAY variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/PixelFormat.h"
#include "platform/linux/ScreenCapture.h"

using quillory::platform::x11::captureScreen;
using quillory::platform::x11::decodeZPixmap;
using quillory::platform::x11::PixelLayout;

TEST(X11Pixels, TrueColourLayoutsBecomeRgb) {
  struct Case {
    const char* name;
    // In order: bits per pixel, bytes per row, red, green and blue masks, then whether the most
    // significant byte comes first.
    PixelLayout layout;
    std::vector<std::uint8_t> data;  // 2 × 1 pixels, then row padding
    std::vector<std::uint8_t> rgb;
  };
  const std::vector<Case> cases = {
      {"32-bit BGRX, least significant byte first",
       {32, 8, 0xFF0000, 0x00FF00, 0x0000FF, false},
       {0x30, 0x20, 0x10, 0x00, 0xFF, 0x80, 0x00, 0x00},
       {0x10, 0x20, 0x30, 0x00, 0x80, 0xFF}},
      {"32-bit XRGB, most significant byte first",
       {32, 8, 0xFF0000, 0x00FF00, 0x0000FF, true},
       {0x00, 0x10, 0x20, 0x30, 0x00, 0xFF, 0x80, 0x00},
       {0x10, 0x20, 0x30, 0xFF, 0x80, 0x00}},
      {"32-bit with red and blue swapped",
       {32, 8, 0x0000FF, 0x00FF00, 0xFF0000, false},
       {0x30, 0x20, 0x10, 0x00, 0x01, 0x02, 0x03, 0x00},
       {0x30, 0x20, 0x10, 0x01, 0x02, 0x03}},
      {"16-bit 565, full scale stays 255, padded rows",
       {16, 8, 0xF800, 0x07E0, 0x001F, false},
       {0xFF, 0xFF, 0x00, 0xF8, 0xAA, 0xAA, 0xAA, 0xAA},
       {255, 255, 255, 255, 0, 0}},
      {"24-bit packed",
       {24, 6, 0xFF0000, 0x00FF00, 0x0000FF, false},
       {0x03, 0x02, 0x01, 0x06, 0x05, 0x04},
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
  };
  for (const Case& c : cases) {
    auto image = decodeZPixmap(c.data, 2, 1, c.layout);
    // Ends the whole test at the first layout that fails, because the lines below dereference the
    // result.
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->pixels, c.rgb) << c.name;
  }

  // Rows start at the stride, not right after the last pixel.
  const std::vector<std::uint8_t> twoRows = {1, 2, 3, 0, 9, 9, 9, 9, 4, 5, 6, 0, 9, 9, 9, 9};
  // With a stride of 8, row two starts at byte 8; a 9 in the output would mean padding was read as
  // pixels.
  auto tall = decodeZPixmap(twoRows, 1, 2, PixelLayout{32, 8});
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->pixels, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(X11Pixels, OtherFormatsAndShortDataFailAsDecodingErrors) {
  const std::vector<std::uint8_t> data(64);
  EXPECT_EQ(decodeZPixmap(data, 2, 2, PixelLayout{8, 2}).error(),
            "failed decoding screenshot: unsupported pixel format of 8 bits per pixel");
  // Five rows of 16 bytes need 80, but the buffer holds 64.
  EXPECT_EQ(decodeZPixmap(data, 4, 5, PixelLayout{32, 16}).error(),
            "failed decoding screenshot: image data of 64 bytes, expected 80");
}

TEST(X11Capture, UnreachableDisplaysFailAsTheCaptureNotStarting) {
  // Nothing listens on display 4711 (its socket would be /tmp/.X11-unix/X4711).
  auto dead = captureScreen(":4711");
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error(),
            "failed to run screencapture: cannot connect to the X display \":4711\": the "
            "connection broke (socket, pipe or stream error)");

  const char* saved = std::getenv("DISPLAY");
  // Copied because changing the environment can invalidate the pointer from getenv.
  const std::optional<std::string> display =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  unsetenv("DISPLAY");
  auto none = captureScreen("");
  // Restored before the assertions, since a failing ASSERT returns at once and would leave DISPLAY
  // unset for later tests.
  if (display) setenv("DISPLAY", display->c_str(), 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "failed to run screencapture: no X display (DISPLAY is not set)");
}
