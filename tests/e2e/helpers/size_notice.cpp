// Tells a window it has the given size, as a window manager does, whether or not it has it: a
// ConfigureNotify sent to the window at its present position. The window itself is left as it
// is. A size it no longer has is how a window manager's notice of an earlier size reads when it
// arrives after the window asked for a new one.
//
//   size_notice <window id> <width> <height>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: size_notice <window id> <width> <height>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  XWindowAttributes attributes{};
  Window child = 0;
  int x = 0;
  int y = 0;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) {
    std::fprintf(stderr, "no such window\n");
    return 1;
  }
  XEvent event{};
  event.xconfigure.type = ConfigureNotify;
  event.xconfigure.event = window;
  event.xconfigure.window = window;
  // A notice sent by a client carries root coordinates.
  event.xconfigure.x = x;
  event.xconfigure.y = y;
  event.xconfigure.width = std::atoi(argv[2]);
  event.xconfigure.height = std::atoi(argv[3]);
  event.xconfigure.above = None;
  XSendEvent(display, window, False, StructureNotifyMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
