/**
 * The one public face of the interface's side of the shell: the overlay window controller, the
 * wrappers of the native commands, the platform's capabilities and the global shortcut client,
 * built over one transport. Pages use the operations exported here; tests build their own
 * instance over a fake shell with `createDesktopBridge`.
 *
 * Every operation is a no-op with a neutral result outside the shell (false, null, 1 or the
 * clamped input), and none ever rejects: a failing shell step is skipped and the operation
 * carries on with the next one.
 */
import { createNativeCommands } from './nativeCommands';
import { createOverlayLifecycle } from './overlayLifecycle';
import { createCapabilityReader, type CapabilityReader } from './platformCapabilities';
import { createShortcutClient } from './shortcutClient';
import { createUpdaterClient } from './updaterClient';
import { pageTransport, type ShellTransport } from './shellTransport';

export * from './windowGeometry';
export * from './platformCapabilities';
export { WINDOW_LABELS, SHELL_EVENTS } from './shellContract';
export type { EventHandler, QuilloryBridge, ShellResult, ShellTransport } from './shellTransport';
export {
  DESKTOP_NAVIGATE_EVENT,
  LAUNCH_READY_TIMEOUT_MS,
  LEGACY_OVERLAY_LABELS,
  LIVE_OVERLAY_READY_EVENT,
  OVERLAY_PAGE,
  OVERLAY_TITLE,
  type SavedOverlayBounds,
} from './overlayLifecycle';
export { OVERLAY_COMMAND_EVENT } from './overlayCommands';
export type { ResizeEdge } from './nativeCommands';
export type { GlobalShortcutHandler, GlobalShortcutState, ShortcutOutcome } from './shortcutClient';
export type { DownloadEvent, FoundUpdate, UpdaterClient, UpdaterOutcome } from './updaterClient';

export function createDesktopBridge(
  transport: ShellTransport,
  capabilities: CapabilityReader = createCapabilityReader(transport),
) {
  const commands = createNativeCommands(transport, capabilities);
  return {
    ...commands,
    ...createOverlayLifecycle(transport, capabilities, commands),
    ...createShortcutClient(transport),
    ...createUpdaterClient(transport),
    /** Listens to an application-wide event; the stop holds also when called early. */
    listenToEvent: transport.subscribe,
    /** Listens to an event; answers the stop function, or nothing when listening failed. */
    listenForEvent: transport.listen,
  };
}

export type DesktopBridge = ReturnType<typeof createDesktopBridge>;

/** This page's instance. */
export const desktopBridge = createDesktopBridge(pageTransport);
/** This page's transport, for callers that need a failure as a value rather than a fallback. */
export { pageTransport };

export const {
  isDesktop,
  isMacPlatform,
  platformCapabilities,
  knownPlatformCapabilities,
  isScreenshotCaptureSupported,
  setStealthMode,
  setOverlayGlass,
  setAlwaysOnTop,
  isCaptureProtectionDegraded,
  setMacDockVisible,
  captureScreenshot,
  openExternal,
  installedVersion,
  getOpacity,
  setOpacity,
  minimize,
  close,
  isMaximized,
  maximizeToggle,
  onMaximizeChange,
  resize,
  setWindowPreset,
  readWorkArea,
  openLiveOverlayWindows,
  waitForLiveOverlayReady,
  launchLiveOverlay,
  announceLiveOverlayReady,
  isOverlayOpen,
  setOverlayVisibility,
  setOverlayMousePassthrough,
  reassertOverlayPresence,
  setLiveOverlayMode,
  getSavedOverlayBounds,
  snapshotAndHide,
  restoreOverlayBounds,
  snapOverlay,
  nudgeLiveOverlay,
  readOverlayBounds,
  setOverlayBounds,
  startWindowDragging,
  hideMainWindow,
  setGlobalShortcutStopper,
  closeLiveOverlayWindows,
  emitOverlayCommand,
  onOverlayCommand,
  registerGlobalShortcut,
  unregisterGlobalShortcuts,
  unregisterAllGlobalShortcuts,
  listenToEvent,
  listenForEvent,
  currentDeepLinks,
  onDeepLinkOpened,
  showAndFocusWindow,
  saveDownload,
  currentWindowLabel,
  checkForUpdate,
  downloadUpdate,
  installUpdate,
  restartApp,
} = desktopBridge;
