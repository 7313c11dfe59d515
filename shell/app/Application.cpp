#include "app/Application.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QShortcut>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWindow>
#include <optional>

#include "app/Identity.h"
#include "bridge/Dispatcher.h"
#include "commands/NativeCommands.h"
#include "commands/Operations.h"
#include "platform/Platform.h"
#include "process/DeepLinks.h"
#include "process/Logging.h"
#include "process/ProcessOperations.h"
#include "process/QuitOnSignals.h"
#include "process/ShortcutOperations.h"
#include "process/SingleInstance.h"
#include "site/SiteScheme.h"
#include "updater/UpdaterOperations.h"
#include "windows/WindowManager.h"

namespace quillory::app {

Q_LOGGING_CATEGORY(lcApp, "quillory.app")

namespace {

void prepareEnvironment() {
  // Level info unless the environment gives a log filter of its own (which outranks these
  // rules: QT_LOGGING_RULES always, QT_LOGGING_CONF when these are not set).
  if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES") &&
      qEnvironmentVariableIsEmpty("QT_LOGGING_CONF")) {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
  }
  {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto add = [&flags](const QByteArray& flag) {
      if (flags.contains(flag)) return;
      flags += flags.isEmpty() ? "" : " ";
      flags += flag;
    };
    // A hidden window's page keeps its timers running at their own pace: the main window is
    // hidden for the whole live session and still waits on short timers (opening a new overlay
    // waits in 50 ms steps for the old one to close); the engine would otherwise hold a hidden
    // page's timers to about one run a second.
    add("--disable-background-timer-throttling");
    // Every window shows the same site, so all of them share one page process: a new window
    // (the live overlay, opened while the user waits) starts in a warm process instead of
    // starting one of its own. A crash of that process gives every window a new page (AppWindow).
    add("--process-per-site");
    // Listing the audio devices also lists cameras, which the engine does in a service process it
    // starts for the purpose and ends a few seconds later: each capture start (and restart, after
    // a dropped connection) paid for launching a process. The windows never open a camera.
    add("--enable-features=RunVideoCaptureServiceInBrowserProcess");
    // Capture reads the sound server in 40 ms pieces, the length of the frames the transcription
    // sockets carry, instead of the engine's 21 ms: listening to both speakers wakes the audio
    // threads half as often. The windows play no sound of their own, and the last word of a
    // question waits at most one piece longer. A size given in the environment stays.
    if (!flags.contains("--audio-buffer-size")) add("--audio-buffer-size=1920");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
  // The windows draw in software: they show text and small images, and without a GPU process or
  // a GL context for each window a new window (the live overlay, while the user waits) shows in
  // half the time, a start is a third faster and the idle overlay costs less. Where the machine's
  // GL is itself software (virtual displays, remote sessions), composing through it was the
  // slowest path of all. An environment that names a scene graph backend keeps its choice.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // The web engine's process sandbox cannot start as root (CI and build machines run so).
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qCWarning(lcApp) << "running as root: the web engine's process sandbox is turned off";
  }
}

/// One persistent profile for every window: local storage is shared, session storage is not.
QWebEngineProfile* createProfile(QObject* parent) {
  auto* profile = new QWebEngineProfile(QStringLiteral("quillory"), parent);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile->installUrlSchemeHandler(site::kAppScheme, new site::SiteSchemeHandler(profile));
  return profile;
}

/// Shows the main window with its taskbar presence and gives it the focus.
void bringBackMain(windows::WindowManager& windows) {
  windows::AppWindow* main = windows.find(std::string("main"));
  if (!main) return;
  qCInfo(lcApp) << "bringing the main window back";
  if (!windows.platform().setActivationPolicy(platform::ActivationPolicy::Regular)) {
    qCWarning(lcApp) << "cannot restore the taskbar presence";
  }
  if (main->isMinimized()) {
    main->showNormal();
  } else if (!main->isVisible()) {
    main->show();
  }
  windows.platform().focus(main->nativeWindow());
}

windows::WindowOptions mainWindowOptions() {
  windows::WindowOptions options;
  options.label = "main";
  options.url = kMainPage;
  options.title = kProductName;
  options.width = kMainWidth;
  options.height = kMainHeight;
  options.minWidth = kMainWidth;
  options.minHeight = kMainHeight;
  return options;
}

/// The process to start in this one's place once it has ended (a restart).
struct Relaunch {
  QString executable;
  QStringList arguments;
};

int runApplication(int argc, char** argv, std::optional<Relaunch>& relaunch) {
  QApplication application(argc, argv);
  // No display name: Qt would append it to every window title, and titles are exactly what
  // the pages give ("Quillory Live Overlay", not "Quillory Live Overlay — Quillory").
  QApplication::setApplicationName(QStringLiteral("quillory"));
  QApplication::setApplicationVersion(kVersion);
  QApplication::setOrganizationDomain(QStringLiteral("quillory.com"));
  QApplication::setDesktopFileName(kIdentifier);

  const QStringList arguments = QApplication::arguments().mid(1);
  process::SingleInstance instance;
  switch (instance.claim(arguments, QDir::currentPath())) {
    case process::SingleInstance::Launch::Running:
      break;
    case process::SingleInstance::Launch::HandedOver:
      qCInfo(lcApp) << "handed the launch to the running instance";
      return 0;
    case process::SingleInstance::Launch::NoAnswer:
      qCCritical(lcApp) << "another instance runs and did not take the launch";
      return 1;
  }
  qCInfo(lcApp) << kProductName << kVersion << "starting";
  process::quitOnTerminationSignals(&application);

  // Services, in order: URL opener (pages and opener operations), deep links, process,
  // then the single-instance guard.
  process::DeepLinkService deepLinks;
  deepLinks.setLaunchArguments(arguments);
  const auto platform = platform::Platform::create();
  bridge::Dispatcher dispatcher;
  QWebEngineProfile* profile = createProfile(&application);
  windows::WindowManager windows(profile, dispatcher, *platform);

  // Read now: once an update has replaced the application's folder, the running executable's
  // own path names the removed old one.
  const QString executable = QApplication::applicationFilePath();
  process::ProcessControl process{[](int code) { QApplication::exit(code); },
                                  [&relaunch, arguments, executable] {
                                    relaunch = Relaunch{executable, arguments};
                                    QApplication::exit(0);
                                  }};

  instance.listen([&](const QStringList& args, const QString&) {
    std::vector<std::string> list;
    for (const QString& a : args) list.push_back(a.toStdString());
    const auto url = process::selectDeepLink(list);
    windows::AppWindow* main = windows.find(std::string("main"));
    if (url) {
      qCInfo(lcApp) << "second launch with" << process::loggableDeepLink(*url).c_str();
      deepLinks.opened(*url);
      windows.emitAll("deep-link-url", *url);
      // Once more through the main window: listeners see such a link twice.
      if (main) windows.emitAll("deep-link-url", *url);
      windows.emitAll("quillory://deep-link", bridge::Json::array({*url}));
    }
    if (main && !windows.find(std::string("overlay"))) bringBackMain(windows);
  });

  QNetworkAccessManager network;
  updater::Updater updates(updater::buildUpdaterSettings(), network);
  const auto shortcuts =
      commands::registerAllOperations(dispatcher, windows, deepLinks, process, updates);

  auto mainWindow = windows.create(mainWindowOptions());
  if (!mainWindow) {
    qCCritical(lcApp) << "cannot open the main window:" << mainWindow.error().c_str();
    return 1;
  }
  (*mainWindow)->setFloorSize(QSize(kMainWidth, kMainHeight));
  // The main window is hidden while the live overlay runs, so closing the overlay (or opening a
  // new one in its place) can leave no visible window: that must not end the process. Closing
  // the main window quits, unless a live overlay runs: then it only hides.
  QApplication::setQuitOnLastWindowClosed(false);
  (*mainWindow)->setHideOnClose([&windows] {
    return windows.find(std::string("overlay")) != nullptr;
  });
  QObject::connect(*mainWindow, &windows::AppWindow::closing, &application, &QApplication::quit);
  // An overlay gone some other way than the session's own end (which shows main first), such as
  // the window manager's close, must not leave the user without a window.
  QObject::connect(&windows, &windows::WindowManager::windowCreated, &application,
                   [&windows](windows::AppWindow* window) {
                     if (window->label() != "overlay") return;
                     // Checked once the window is gone: a widget announces its end while
                     // it can still be found.
                     QObject::connect(window, &QObject::destroyed, &windows, [&windows] {
                       QMetaObject::invokeMethod(
                           &windows,
                           [&windows] {
                             if (!windows.find(std::string("overlay"))) bringBackMain(windows);
                           },
                           Qt::QueuedConnection);
                     });
                   });

  // Setup: every window is excluded from capture from its first frame.
  commands::applyAppWideStealth(windows);

  // The platform's standard quit chord.
  auto* quit = new QShortcut(QKeySequence::Quit, *mainWindow);
  quit->setContext(Qt::ApplicationShortcut);
  QObject::connect(quit, &QShortcut::activated, &application, &QApplication::quit);

  const int code = QApplication::exec();
  qCInfo(lcApp) << "event loop ended with" << code;
  return code;
}

}  // namespace

int run(int argc, char** argv) {
  process::installLogging(process::defaultLogPath());
  prepareEnvironment();
  site::registerAppScheme();

  std::optional<Relaunch> relaunch;
  const int code = runApplication(argc, argv, relaunch);
  // Only now, with the web engine shut down and the instance lock released: a process started
  // while this one still ends would share its profile folder with it (and its debugging port).
  if (relaunch && !QProcess::startDetached(relaunch->executable, relaunch->arguments)) {
    qCCritical(lcApp) << "cannot start" << relaunch->executable << "again";
    return 1;
  }
  return code;
}

}  // namespace quillory::app
