#include "platform/linux/LinuxPlatform.h"

#include <QVariant>
#include <QWindow>

#include "platform/linux/X11.h"

namespace quillory::platform {

std::unique_ptr<Platform> Platform::create() { return std::make_unique<LinuxPlatform>(); }

void LinuxPlatform::excludeFromCapture(QWindow& window) {
  // X11 lets every client read every window's pixels; nothing can be enforced. The request is
  // kept on the window so that callers and tests can see it was made.
  window.setProperty("quillory.captureExcluded", true);
}

bool LinuxPlatform::captureExclusionEnforced() const { return false; }

void LinuxPlatform::setKeepAbove(QWindow& window, bool above) {
  // QWindow (unlike QWidget) updates this flag in place, through the window manager when the
  // window is mapped, so the window neither flickers nor moves in the stacking order.
  window.setFlag(Qt::WindowStaysOnTopHint, above);
  if (x11::available()) {
    x11::setNetWmState(window, above, x11::atom("_NET_WM_STATE_ABOVE"));
  }
}

void LinuxPlatform::setSkipTaskbar(QWindow& window, bool skip) {
  if (!x11::available()) return;
  x11::setNetWmState(window, skip, x11::atom("_NET_WM_STATE_SKIP_TASKBAR"),
                     x11::atom("_NET_WM_STATE_SKIP_PAGER"));
}

void LinuxPlatform::focus(QWindow& window) {
  window.raise();
  window.requestActivate();
}

}  // namespace quillory::platform
