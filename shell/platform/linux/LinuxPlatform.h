#pragma once
// The Linux backend: Qt plus X11 (xcb) for what Qt does not offer.
#include "platform/Platform.h"

namespace quillory::platform {

class LinuxPlatform final : public Platform {
 public:
  void excludeFromCapture(QWindow& window) override;
  [[nodiscard]] bool captureExclusionEnforced() const override;
  void setKeepAbove(QWindow& window, bool above) override;
  void setSkipTaskbar(QWindow& window, bool skip) override;
  void focus(QWindow& window) override;
};

}  // namespace quillory::platform
