// Another X client that takes a key chord: grabs it on the root window and holds it until it is
// ended. Prints "grabbed" when the server granted the grab, or "busy" when another client holds
// it (BadAccess), then exits with 1.
//
//   grab_chord <modifier>... <keysym name>     modifiers: ctrl alt shift super
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool refused = false;

int onError(Display* /*display*/, XErrorEvent* error) {
  if (error->error_code == BadAccess) refused = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: grab_chord <modifier>... <keysym>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  unsigned int modifiers = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "ctrl") == 0) modifiers |= ControlMask;
    if (std::strcmp(argv[i], "alt") == 0) modifiers |= Mod1Mask;
    if (std::strcmp(argv[i], "shift") == 0) modifiers |= ShiftMask;
    if (std::strcmp(argv[i], "super") == 0) modifiers |= Mod4Mask;
  }
  const KeySym keysym = XStringToKeysym(argv[argc - 1]);
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keysym == NoSymbol || keycode == 0) {
    std::fprintf(stderr, "no key for %s\n", argv[argc - 1]);
    return 2;
  }
  XSetErrorHandler(onError);
  XGrabKey(display, keycode, modifiers, DefaultRootWindow(display), True, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  std::puts(refused ? "busy" : "grabbed");
  std::fflush(stdout);
  if (refused) return 1;
  // Held until the process is ended; the server drops the grab with the connection.
  for (;;) pause();
}
