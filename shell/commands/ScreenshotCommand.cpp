// `capture_screenshot`: the capture, scaling and encoding run on a worker thread; the answer is
// given on the main thread, where the bridge lives. Other commands go on meanwhile, and several
// captures may run at once (each job owns its own connection to the display).
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>
#include <exception>

#include "capture/Screenshot.h"
#include "commands/NativeCommands.h"
#include "platform/Platform.h"
#include "windows/WindowManager.h"

namespace quillory::commands {

Q_LOGGING_CATEGORY(lcScreenshot, "quillory.screenshot")

namespace {

Expected<bridge::Json> captureAndEncode(const platform::ScreenCaptureJob& capture) {
  try {
    auto image = capture();
    if (!image) return Error{image.error()};
    auto url = capture::screenshotDataUrl(*image);
    if (!url) return Error{url.error()};
    return bridge::Json(std::move(url).value());
  } catch (const std::exception& e) {
    return fail(std::string("screenshot worker failed: ") + e.what());
  } catch (...) {
    return fail("screenshot worker failed");
  }
}

}  // namespace

void registerScreenshotCommand(bridge::Dispatcher& d, windows::WindowManager& w) {
  d.addCommand("capture_screenshot", [&w](const bridge::CallContext&, const bridge::Args&,
                                          const bridge::Responder& responder) {
    platform::ScreenCaptureJob job = w.platform().screenCapture();
    // The application object outlives every worker: it waits for the pool when it ends.
    QCoreApplication* application = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([job = std::move(job), responder, application] {
      Expected<bridge::Json> outcome = captureAndEncode(job);
      if (!outcome) qCWarning(lcScreenshot) << "screenshot failed:" << outcome.error().c_str();
      // Answered on the main thread; at shutdown the answer is dropped with the application.
      QMetaObject::invokeMethod(
          application, [responder, outcome = std::move(outcome)] { responder.complete(outcome); },
          Qt::QueuedConnection);
    });
  });
}

}  // namespace quillory::commands
