#pragma once
// The Linux backend: Qt plus X11 (xcb) for what Qt does not offer.
#include "platform/Platform.h"

namespace quillory::platform {

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform();
  ~LinuxPlatform() override;

  [[nodiscard]] Capabilities capabilities() override;
  void excludeFromCapture(QWindow& window) override;
  [[nodiscard]] bool captureExclusionEnforced() const override;
  void setKeepAbove(QWindow& window, bool above) override;
  void setSkipTaskbar(QWindow& window, bool skip) override;
  void focus(QWindow& window) override;

  void makeTransparent(QWindow& window) override;
  void setOverlayLevel(QWindow& window, bool on) override;
  [[nodiscard]] Status setActivationPolicy(ActivationPolicy policy) override;
  [[nodiscard]] ScreenCaptureJob screenCapture() override;
  [[nodiscard]] PermissionState screenRecordingPermission() override;
  [[nodiscard]] PermissionState requestScreenRecordingPermission() override;
  [[nodiscard]] PermissionState microphonePermission() override;
  [[nodiscard]] PermissionState requestMicrophonePermission() override;
  [[nodiscard]] Status openPrivacySettings(PrivacyPane pane) override;

 private:
  /// Brings the window's stacking, workspace and taskbar states to what its requests and the
  /// activation policy add up to.
  void applyWindowStates(QWindow& window);

  /// Leaves the window out of the window manager's hands (the overlay level), or gives it back.
  void setBypassWindowManager(QWindow& window, bool bypass);

  class WindowWatcher;
  class OverlayStacking;
  ActivationPolicy policy_ = ActivationPolicy::Regular;
  std::unique_ptr<WindowWatcher> watcher_;
  std::unique_ptr<OverlayStacking> stacking_;
};

}  // namespace quillory::platform
