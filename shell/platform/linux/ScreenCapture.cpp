/*
 * Takes one picture of an X display's root window over a private connection. captureScreen
 * connects, picks the screen, requests its image, and then works out from the connection's setup
 * data how the reply is laid out: the pixmap format gives pixel size and row padding, the visual
 * gives the colour masks. The bytes and that layout go to decodeZPixmap. Setup, screen and visual
 * pointers all point into memory of the connection, so it has to outlive their use.
 */
#include "platform/linux/ScreenCapture.h"

#include <cstdlib>
#include <memory>
#include <span>

#include <xcb/xcb.h>

#include "platform/linux/PixelFormat.h"

namespace quillory::platform::x11 {

namespace {

// Closes the connection on each return path, also after a failed connect: xcb_connect returns an
// object even then, and it still has to be disconnected.
struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
// xcb allocates replies and errors with malloc, so they go back through free and not delete.
struct Free {
  void operator()(void* p) const { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
};

std::string connectionError(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "the connection broke (socket, pipe or stream error)";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the display name could not be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the display has no such screen";
    default:
      return "connection error " + std::to_string(code);
  }
}

// The table is indexed by the core protocol's error code, so its order must not change: code 8 is
// "BadMatch". Codes past the end, such as those of extensions, get the general name.
std::string xErrorName(int code) {
  static const char* const names[] = {
      "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation",
  };
  if (code >= 0 && code < static_cast<int>(std::size(names))) return names[code];
  return "X error";
}

// Visuals are grouped by depth, so both levels are walked. The result points into the connection's
// setup data and must not be freed; null means that the screen does not list the id.
const xcb_visualtype_t* findVisual(const xcb_screen_t* screen, xcb_visualid_t id) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
       xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
         xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id == id) return visuals.data;
    }
  }
  return nullptr;
}

}  // namespace

Expected<capture::RgbImage> captureScreen(const std::string& displayName) {
  // An empty argument falls back to the environment; the next check catches a variable that is
  // unset as well as one that is empty.
  const char* name = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
  if (!name || !*name)
    return fail("failed to run screencapture: no X display (DISPLAY is not set)");

  int screenNumber = 0;
  std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(name, &screenNumber));
  xcb_connection_t* c = connection.get();
  if (const int error = xcb_connection_has_error(c)) {
    return fail("failed to run screencapture: cannot connect to the X display \"" +
                std::string(name) + "\": " + connectionError(error));
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto roots = xcb_setup_roots_iterator(setup);
  // Stops early when the display has fewer screens than the number asks for, which leaves rem at 0
  // for the check below.
  for (int i = 0; i < screenNumber && roots.rem; ++i) xcb_screen_next(&roots);
  if (!roots.rem) return fail("failed to run screencapture: the display has no such screen");
  const xcb_screen_t* screen = roots.data;

  xcb_generic_error_t* rawError = nullptr;
  // Waits for the server's answer. The plane mask ~0U asks for all bits of each pixel.
  std::unique_ptr<xcb_get_image_reply_t, Free> reply(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                        screen->width_in_pixels, screen->height_in_pixels, ~0U),
                          &rawError));
  std::unique_ptr<xcb_generic_error_t, Free> error(rawError);
  if (error) {
    return fail(capture::captureToolFailure(
        "the X server refused to read the screen: " + xErrorName(error->error_code) + " (error " +
        std::to_string(error->error_code) + ")"));
  }
  // Neither a reply nor an error means that the connection itself broke, so the reason is read
  // from the connection.
  if (!reply) {
    return fail(capture::captureToolFailure("the X connection closed while reading the screen: " +
                                            connectionError(xcb_connection_has_error(c))));
  }

  PixelLayout layout;
  layout.mostSignificantByteFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  bool formatFound = false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
       xcb_format_next(&formats)) {
    // Formats are listed per depth, and the storage size can be larger than the depth: 24-bit
    // pixels commonly occupy 32 bits.
    if (formats.data->depth != reply->depth) continue;
    const int bpp = formats.data->bits_per_pixel;
    const int pad = formats.data->scanline_pad;
    layout.bitsPerPixel = bpp;
    // Rounds the row up to a whole number of pad units, in bits, then converts to bytes: 1366
    // pixels of 24 bits are 32784 bits, padded to 32 they become 32800, which is 4100 bytes.
    layout.stride = (screen->width_in_pixels * bpp + pad - 1) / pad * pad / 8;
    formatFound = true;
  }
  const xcb_visualtype_t* visual = findVisual(screen, reply->visual);
  // Only a true-colour visual has masks that cut the channels straight out of the pixel; in other
  // classes a pixel value can be an index into a colour map.
  if (!formatFound || !visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
    return fail("failed decoding screenshot: the screen of depth " + std::to_string(reply->depth) +
                " is not true colour");
  }
  layout.redMask = visual->red_mask;
  layout.greenMask = visual->green_mask;
  layout.blueMask = visual->blue_mask;

  // A view into the reply, which stays alive until decodeZPixmap has copied the pixels into its
  // own image.
  const std::span<const std::uint8_t> data(
      xcb_get_image_data(reply.get()),
      static_cast<std::size_t>(xcb_get_image_data_length(reply.get())));
  return decodeZPixmap(data, screen->width_in_pixels, screen->height_in_pixels, layout);
}

}  // namespace quillory::platform::x11
