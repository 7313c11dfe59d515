// Another application's full-screen window, the way a meeting or a presentation shows: an
// ordinary managed window that asks the window manager for the full-screen state and the focus.
// Prints "fullscreen <window id>" once the window manager has applied both, then stays until it
// is ended. On SIGUSR1 it raises its window manager's frame over every window on the screen, as
// a window manager that stacks full-screen windows over all others would, and prints "raised".
//
//   fullscreen_window <title>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t raiseRequested = 0;

void sendToWindowManager(Display* display, Window window, const char* type, long d0, long d1,
                         long d2 = 0) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = d0;
  event.xclient.data.l[1] = d1;
  event.xclient.data.l[2] = d2;
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool hasState(Display* display, Window window, Atom state) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                         False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == state;
    XFree(data);
  }
  return found;
}

Window activeWindow(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = None;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    if (count == 1) active = *reinterpret_cast<const Window*>(data);
    XFree(data);
  }
  return active;
}

/// The window's ancestor that is a child of the root: the window manager's frame.
Window topLevelOf(Display* display, Window window) {
  for (;;) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fullscreen_window <title>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 640, 480, 0,
                          BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, argv[1]);
  XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
  XMapWindow(display, window);
  for (XEvent event; XNextEvent(display, &event) == 0 && event.type != MapNotify;) {
  }

  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  sendToWindowManager(display, window, "_NET_WM_STATE", 1, static_cast<long>(fullscreen));
  sendToWindowManager(display, window, "_NET_ACTIVE_WINDOW", 1, CurrentTime);
  XFlush(display);
  for (int i = 0;
       i < 200 && !(hasState(display, window, fullscreen) && activeWindow(display) == window);
       ++i) {
    usleep(20000);
  }
  if (!hasState(display, window, fullscreen)) {
    std::fprintf(stderr, "the window manager did not make the window full-screen\n");
    return 1;
  }
  std::signal(SIGUSR1, [](int) { raiseRequested = 1; });
  std::printf("fullscreen 0x%lx\n", window);
  std::fflush(stdout);

  for (;;) {
    if (raiseRequested) {
      raiseRequested = 0;
      XRaiseWindow(display, topLevelOf(display, window));
      XSync(display, False);
      std::printf("raised\n");
      std::fflush(stdout);
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    usleep(20000);
  }
}
