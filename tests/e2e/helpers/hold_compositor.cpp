// Stands for a compositing manager: takes the _NET_WM_CM_S0 selection, as one does on start, and
// holds it until it is ended (the server hands the selection back with the connection). Prints
// "held" once the server has made it the owner. It composites nothing.
//
//   hold_compositor
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
  const Window owner =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, owner, CurrentTime);
  XSync(display, False);
  if (XGetSelectionOwner(display, selection) != owner) {
    std::fprintf(stderr, "another client holds the selection\n");
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  for (;;) pause();
}
