/**
 * The one module that talks to the native shell through `window.__QUILLORY_BRIDGE__`: the
 * overlay window controller and the wrappers of the shell's native commands. An operation on
 * the overlay does nothing when no window "overlay" exists (the shell refuses it, and the
 * refusal is swallowed like any other).
 *
 * Every operation is a no-op with a neutral result outside the shell (false, null, 1 or the
 * clamped input), and none ever rejects: a failing shell step is skipped and the operation
 * carries on with the next one.
 */

export type EventHandler = (event: { event?: string; payload: unknown }) => void;

export interface QuilloryBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  listen(event: string, handler: EventHandler): Promise<() => void>;
}

declare global {
  interface Window {
    __QUILLORY_BRIDGE__?: QuilloryBridge;
  }
}

function bridge(): QuilloryBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUILLORY_BRIDGE__;
}

// ---------------------------------------------------------------------------------------------
// Names and numbers

export const LIVE_OVERLAY_READY_EVENT = 'velmo-live-overlay-ready';
export const DESKTOP_NAVIGATE_EVENT = 'velmo-desktop-navigate';
export const OVERLAY_COMMAND_EVENT = 'velmo-overlay-command';

export const MAIN_LABEL = 'main';
export const OVERLAY_LABEL = 'overlay';
/** Labels of older overlay windows: never created, always closed with the overlay. */
export const LEGACY_OVERLAY_LABELS = ['overlay-header', 'overlay-panel'] as const;
export const OVERLAY_PAGE = '/desktop?overlay=overlay';
export const OVERLAY_TITLE = 'Quillory Live Overlay';

export type OverlayMode = 'full' | 'coding' | 'stealth';
export const OVERLAY_MODE_SIZES: Record<OverlayMode, { width: number; height: number }> = {
  stealth: { width: 380, height: 64 },
  coding: { width: 600, height: 420 },
  full: { width: 1040, height: 560 },
};
export const OVERLAY_MIN_SIZE = { width: 200, height: 120 };

/** Margin kept from the work area's edges when snapping, and when placing a new overlay. */
const SNAP_MARGIN = 12;
const CREATE_MIN_LEFT = 16;
const CREATE_TOP = 24;

const CLOSE_WAIT_ATTEMPTS = 30;
const CLOSE_WAIT_STEP_MS = 50;
const CREATE_NOTICE_TIMEOUT_MS = 4000;
const READY_LISTENER_GRACE_MS = 120;
const READY_LISTEN_FAILED_WAIT_MS = 800;

/** Events the shell sends to the page that asked for a window. */
const CREATED_NOTICE = 'quillory://created';
const CREATE_ERROR_NOTICE = 'quillory://error';
const RESIZED_NOTICE = 'quillory://resized';
const GLOBAL_SHORTCUT_EVENT = 'quillory://global-shortcut';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// ---------------------------------------------------------------------------------------------
// Low-level calls

/** True inside the native shell. */
export function isDesktop(): boolean {
  return bridge() !== undefined;
}

/** "On macOS": the browser platform or identification names Mac, iPhone or iPad. */
export function isMacPlatform(): boolean {
  if (typeof navigator === 'undefined') return false;
  return /Mac|iPhone|iPad/.test(`${navigator.platform ?? ''} ${navigator.userAgent ?? ''}`);
}

/** True inside the shell when the browser identification names Windows or Mac. */
export function isScreenshotCaptureSupported(): boolean {
  if (!isDesktop() || typeof navigator === 'undefined') return false;
  return /Windows|Mac/.test(navigator.userAgent ?? '');
}

/** Invokes a command or shell operation; any failure becomes `fallback`. */
export async function invokeOr<T>(
  name: string,
  args: Record<string, unknown>,
  fallback: T,
): Promise<T> {
  const b = bridge();
  if (!b) return fallback;
  try {
    return (await b.invoke(name, args)) as T;
  } catch {
    return fallback;
  }
}

/** Invokes and reports whether it succeeded. */
async function attempt(name: string, args: Record<string, unknown> = {}): Promise<boolean> {
  const b = bridge();
  if (!b) return false;
  try {
    await b.invoke(name, args);
    return true;
  } catch {
    return false;
  }
}

/** Listens to an event; nothing when listening fails. */
async function listenOr(event: string, handler: EventHandler): Promise<(() => void) | undefined> {
  const b = bridge();
  if (!b) return undefined;
  try {
    return await b.listen(event, handler);
  } catch {
    return undefined;
  }
}

async function emitToOr(label: string, event: string, payload: unknown): Promise<boolean> {
  const b = bridge();
  if (!b) return false;
  try {
    await b.emitTo(label, event, payload);
    return true;
  } catch {
    return false;
  }
}

/** Emits an event to every window's listeners. */
export async function emitToAll(event: string, payload: unknown = null): Promise<boolean> {
  const b = bridge();
  if (!b) return false;
  try {
    await b.emit(event, payload);
    return true;
  } catch {
    return false;
  }
}

/** Listens to an application-wide event; returns a function that stops, also when called early. */
export function listenToEvent(event: string, handler: (payload: unknown) => void): () => void {
  let stopped = false;
  let stop: (() => void) | undefined;
  void listenOr(event, (e) => handler(e.payload)).then((unlisten) => {
    if (stopped) unlisten?.();
    else stop = unlisten;
  });
  return () => {
    stopped = true;
    stop?.();
  };
}

// ---------------------------------------------------------------------------------------------
// Windows

async function windowLabels(): Promise<string[]> {
  const labels = await invokeOr<unknown>('window.list', {}, []);
  return Array.isArray(labels) ? labels.filter((l): l is string => typeof l === 'string') : [];
}

async function windowExists(label: string): Promise<boolean> {
  return (await windowLabels()).includes(label);
}

let currentLabel: Promise<string | null> | undefined;

/**
 * The label of this page's window. The shell names the calling window by the web view the call
 * came from, so the page finds its own label by sending a probe event to each candidate label
 * and seeing which one reaches itself. Events are delivered before the sending call answers, so
 * the answer is known as soon as the emit completes.
 */
async function probeCurrentLabel(): Promise<string | null> {
  const candidates = [MAIN_LABEL, OVERLAY_LABEL, ...LEGACY_OVERLAY_LABELS];
  const existing = await windowLabels();
  const probe = `velmo-window-probe-${Math.random().toString(36).slice(2)}`;
  let reached: string | null = null;
  const unlisten = await listenOr(probe, (e) => {
    if (typeof e.payload === 'string') reached = e.payload;
  });
  if (!unlisten) return null;
  try {
    for (const label of candidates) {
      if (!existing.includes(label)) continue;
      await emitToOr(label, probe, label);
      if (reached !== null) return reached;
    }
    return null;
  } finally {
    unlisten();
  }
}

function currentWindowLabel(): Promise<string | null> {
  currentLabel ??= probeCurrentLabel().then((label) => {
    // A failed probe is tried again next time.
    if (label === null) currentLabel = undefined;
    return label;
  });
  return currentLabel;
}

export interface WorkArea {
  scale: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export const DEFAULT_WORK_AREA: WorkArea = { scale: 1, x: 0, y: 0, width: 1440, height: 900 };

interface Monitor {
  scaleFactor?: unknown;
  workArea?: {
    position?: { x?: unknown; y?: unknown };
    size?: { width?: unknown; height?: unknown };
  };
}

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The usable area of the monitor showing the calling window, in logical pixels. */
export async function readWorkArea(): Promise<WorkArea> {
  const monitor = await invokeOr<Monitor | null>('window.current_monitor', {}, null);
  const scale = monitor?.scaleFactor;
  const position = monitor?.workArea?.position;
  const size = monitor?.workArea?.size;
  if (
    !num(scale) ||
    scale <= 0 ||
    !num(position?.x) ||
    !num(position?.y) ||
    !num(size?.width) ||
    !num(size?.height)
  ) {
    return { ...DEFAULT_WORK_AREA };
  }
  return {
    scale,
    x: position.x / scale,
    y: position.y / scale,
    width: size.width / scale,
    height: size.height / scale,
  };
}

/** Where a new overlay goes: centred across the top, at least 16 px from the left. */
export function overlayCreatePosition(area: WorkArea): { x: number; y: number } {
  return {
    x: area.x + Math.max(CREATE_MIN_LEFT, (area.width - OVERLAY_MODE_SIZES.full.width) / 2),
    y: area.y + CREATE_TOP,
  };
}

/** Where `snapOverlay` puts an overlay of `w` × `h` logical pixels. */
export function snapPosition(
  area: WorkArea,
  w: number,
  h: number,
  position: string,
): { x: number; y: number } {
  let x = area.x + (area.width - w) / 2;
  let y = area.y + (area.height - h) / 2;
  if (position.includes('left')) x = area.x + SNAP_MARGIN;
  else if (position.includes('right')) x = area.x + area.width - w - SNAP_MARGIN;
  if (position.includes('top')) y = area.y + SNAP_MARGIN;
  else if (position.includes('bottom')) y = area.y + area.height - h - SNAP_MARGIN;
  return { x: Math.round(x), y: Math.round(y) };
}

async function readPair(
  name: string,
  label: string,
  a: 'x' | 'width',
  b: 'y' | 'height',
): Promise<[number, number] | null> {
  const value = await invokeOr<Record<string, unknown> | null>(name, { label }, null);
  const first = value?.[a];
  const second = value?.[b];
  return num(first) && num(second) ? [first, second] : null;
}

// ---------------------------------------------------------------------------------------------
// Native command wrappers

export async function setStealthMode(on: boolean): Promise<void> {
  await attempt('set_stealth_mode', { enabled: on });
}

export function clampGlassStrength(strength: number): number {
  const value = Number.isFinite(strength) ? strength : 0;
  return Math.round(Math.min(100, Math.max(0, value)));
}

export async function setOverlayGlass(theme: 'dark' | 'light', strength: number): Promise<void> {
  await attempt('set_overlay_glass', { theme, opacity: clampGlassStrength(strength) });
}

export async function setAlwaysOnTop(on: boolean): Promise<void> {
  await attempt('window.set_always_on_top', { value: on });
  await attempt('set_overlay_topmost', { enabled: on });
}

export async function isCaptureProtectionDegraded(): Promise<boolean> {
  return (await invokeOr<unknown>('capture_protection_degraded', {}, false)) === true;
}

export async function setMacDockVisible(visible: boolean): Promise<void> {
  await attempt('set_macos_dock_visible', { visible });
}

export async function captureScreenshot(): Promise<string | null> {
  const b = bridge();
  if (!b || !isScreenshotCaptureSupported()) return null;
  try {
    const result = await b.invoke('capture_screenshot', {});
    return typeof result === 'string' ? result : null;
  } catch (error) {
    console.error('Screenshot capture unavailable:', error);
    return null;
  }
}

export async function openExternal(url: string): Promise<void> {
  await attempt('opener.open_url', { url });
}

// ---------------------------------------------------------------------------------------------
// Current window

export async function getOpacity(): Promise<number> {
  const value = await invokeOr<unknown>('window.opacity', {}, 1);
  return num(value) ? value : 1;
}

/** The shell has no opacity operation; the clamped value is answered all the same. */
export async function setOpacity(value: number): Promise<number> {
  const clamped = Math.min(1, Math.max(0.2, Number.isFinite(value) ? value : 1));
  await attempt('window.set_opacity', { value: clamped });
  return clamped;
}

export async function minimize(): Promise<void> {
  await attempt('window.minimize');
}

export async function close(): Promise<void> {
  await attempt('window.close');
}

export async function isMaximized(): Promise<boolean> {
  return (await invokeOr<unknown>('window.is_maximized', {}, false)) === true;
}

/** Unmaximizes a maximized window (answering false), else maximizes it (answering true). */
export async function maximizeToggle(): Promise<boolean> {
  if (await isMaximized()) {
    await attempt('window.unmaximize');
    return false;
  }
  await attempt('window.maximize');
  return true;
}

/** Calls `callback` with whether the window is maximized on each of its resizes. */
export function onMaximizeChange(callback: (maximized: boolean) => void): () => void {
  return listenToEvent(RESIZED_NOTICE, () => {
    void isMaximized().then(callback);
  });
}

export type ResizeEdge = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

/** Starts a native resize drag of the current window from an edge. */
export async function resize(edge: ResizeEdge): Promise<void> {
  await attempt('window.start_resize_dragging', { edge });
}

export type WindowPreset = 'large' | 'medium' | 'compact';
export const WINDOW_PRESETS: Record<WindowPreset, { width: number; height: number }> = {
  large: { width: 1440, height: 860 },
  medium: { width: 1220, height: 760 },
  compact: { width: 980, height: 700 },
};

export async function setWindowPreset(preset: WindowPreset): Promise<void> {
  const size = WINDOW_PRESETS[preset];
  if (!size) return;
  await attempt('window.set_size', size);
  await attempt('window.center');
}

// ---------------------------------------------------------------------------------------------
// The live overlay

function overlayCreateOptions(area: WorkArea) {
  const { x, y } = overlayCreatePosition(area);
  return {
    label: OVERLAY_LABEL,
    url: OVERLAY_PAGE,
    title: OVERLAY_TITLE,
    transparent: true,
    decorations: false,
    shadow: false,
    alwaysOnTop: true,
    skipTaskbar: true,
    contentProtected: true,
    resizable: false,
    backgroundColor: '#00000000',
    // Visible from the start everywhere: a window that has never been shown draws no frame, so
    // its page could not announce itself ready and every launch would wait out its timeout.
    visible: true,
    width: OVERLAY_MODE_SIZES.full.width,
    height: OVERLAY_MODE_SIZES.full.height,
    minWidth: OVERLAY_MIN_SIZE.width,
    minHeight: OVERLAY_MIN_SIZE.height,
    x,
    y,
  };
}

type CreateOutcome = 'created' | 'error' | 'timeout';

/** Creates the overlay and waits for the shell's notice about it, at most 4000 ms. */
async function createOverlay(area: WorkArea): Promise<CreateOutcome> {
  let settle: (outcome: CreateOutcome) => void = () => {};
  const outcome = new Promise<CreateOutcome>((resolve) => (settle = resolve));
  const forOverlay = (payload: unknown) =>
    typeof payload === 'object' &&
    payload !== null &&
    (payload as { label?: unknown }).label === OVERLAY_LABEL;
  const stops = await Promise.all([
    listenOr(CREATED_NOTICE, (e) => forOverlay(e.payload) && settle('created')),
    listenOr(CREATE_ERROR_NOTICE, (e) => forOverlay(e.payload) && settle('error')),
  ]);
  const timer = setTimeout(() => settle('timeout'), CREATE_NOTICE_TIMEOUT_MS);
  try {
    if (!(await attempt('window.create', { options: overlayCreateOptions(area) }))) {
      settle('error');
    }
    return await outcome;
  } finally {
    clearTimeout(timer);
    for (const stop of stops) stop?.();
  }
}

/** The overlay's window flags, each applied again after creation (each failure ignored). */
async function prepareCreatedOverlay(): Promise<void> {
  const label = OVERLAY_LABEL;
  await setMacDockVisible(false);
  await attempt('window.set_resizable', { label, value: false });
  await attempt('window.set_always_on_top', { label, value: true });
  await attempt('window.set_skip_taskbar', { label, value: true });
  // Refused by the shell's access list; the native commands below give the same effect.
  await attempt('window.set_visible_on_all_workspaces', { label, value: true });
  await attempt('window.set_shadow', { label, value: false });
  await attempt('window.set_background_color', { label, color: '#00000000' });
  // `prepare_overlay_window` acts on the window that calls it: called from here it would raise
  // the main window to the overlay's level (and leave it there after the session). The overlay
  // page prepares its own window instead (`reassertOverlayPresence`, as soon as it has drawn).
}

async function closeIfExists(label: string): Promise<void> {
  if (await windowExists(label)) await attempt('window.close', { label });
}

async function showMainAgain(): Promise<void> {
  await setMacDockVisible(true);
  await attempt('window.show', { label: MAIN_LABEL });
}

/**
 * Opens the live overlay: closes any old one and waits for it to go, creates the new one at the
 * top of the work area, and prepares it. Answers whether the overlay was opened; on failure the
 * main window and the Dock icon are back.
 */
export async function openLiveOverlayWindows(): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    if (isMacPlatform()) await setMacDockVisible(false);
    for (const label of [...LEGACY_OVERLAY_LABELS, OVERLAY_LABEL]) await closeIfExists(label);
    for (let i = 0; i < CLOSE_WAIT_ATTEMPTS; i++) {
      if (!(await windowExists(OVERLAY_LABEL))) break;
      await attempt('window.close', { label: OVERLAY_LABEL });
      await sleep(CLOSE_WAIT_STEP_MS);
    }

    const area = await readWorkArea();
    let opened: boolean;
    const outcome = await createOverlay(area);
    if (outcome === 'created') {
      await prepareCreatedOverlay();
      opened = true;
    } else if (outcome === 'error') {
      opened = false;
    } else {
      opened = await windowExists(OVERLAY_LABEL);
    }

    if (!opened) {
      await closeIfExists(OVERLAY_LABEL);
      await showMainAgain();
    }
    return opened;
  } catch {
    await showMainAgain();
    return false;
  }
}

/**
 * Resolves when the overlay announces it is ready or when `timeoutMs` has passed, whichever
 * comes first. The listener is removed 120 ms after the timeout in any case.
 */
export async function waitForLiveOverlayReady(timeoutMs = 15000): Promise<void> {
  let done: () => void = () => {};
  const ready = new Promise<void>((resolve) => (done = resolve));
  const unlisten = await listenOr(LIVE_OVERLAY_READY_EVENT, () => done());
  if (!unlisten) {
    await sleep(Math.min(READY_LISTEN_FAILED_WAIT_MS, timeoutMs));
    return;
  }
  setTimeout(unlisten, timeoutMs + READY_LISTENER_GRACE_MS);
  await Promise.race([ready, sleep(timeoutMs)]);
}

/** Announces to every window that the overlay has drawn its first frame. */
export async function announceLiveOverlayReady(): Promise<void> {
  await emitToAll(LIVE_OVERLAY_READY_EVENT, null);
}

export async function isOverlayOpen(): Promise<boolean> {
  return windowExists(OVERLAY_LABEL);
}

export async function setOverlayVisibility(visible: boolean): Promise<void> {
  await attempt(visible ? 'window.show' : 'window.hide', { label: OVERLAY_LABEL });
}

/** Lets every pointer event through the overlay to the windows below, or stops doing so. */
export async function setOverlayMousePassthrough(on: boolean): Promise<void> {
  await attempt('window.set_ignore_cursor_events', { label: OVERLAY_LABEL, value: on });
}

/** Puts the overlay back on top, shown and prepared (the overlay page repeats this). */
export async function reassertOverlayPresence(stealth: boolean): Promise<void> {
  if (isMacPlatform()) await setMacDockVisible(false);
  const label = OVERLAY_LABEL;
  await attempt('window.set_always_on_top', { label, value: true });
  await attempt('window.set_visible_on_all_workspaces', { label, value: true });
  await attempt('window.show', { label });
  // Stealth is unconditional: whatever the overlay's preference says, it is never lifted here.
  void stealth;
  await attempt('prepare_overlay_window', { stealth: true, topmost: true });
}

async function setOverlaySize(size: { width: number; height: number }): Promise<void> {
  await attempt('window.set_size', { label: OVERLAY_LABEL, ...size });
}

export async function setLiveOverlayMode(mode: OverlayMode): Promise<void> {
  const size = OVERLAY_MODE_SIZES[mode];
  if (!size) return;
  await attempt('window.set_min_size', { label: OVERLAY_LABEL, ...OVERLAY_MIN_SIZE });
  await setOverlaySize(size);
}

export interface SavedOverlayBounds {
  w: number;
  h: number;
  x: number;
  y: number;
}

let savedBounds: SavedOverlayBounds | undefined;

/** The bounds saved on entering "stealth" (kept for the page's lifetime). */
export function getSavedOverlayBounds(): SavedOverlayBounds | undefined {
  return savedBounds ? { ...savedBounds } : undefined;
}

/** Saves the overlay's bounds and shrinks it to the "stealth" size; the position stays. */
export async function snapshotAndHide(): Promise<void> {
  const { scale } = await readWorkArea();
  const size = await readPair('window.outer_size', OVERLAY_LABEL, 'width', 'height');
  const position = await readPair('window.outer_position', OVERLAY_LABEL, 'x', 'y');
  if (size && position) {
    savedBounds = {
      w: size[0] / scale,
      h: size[1] / scale,
      x: position[0] / scale,
      y: position[1] / scale,
    };
  }
  await setOverlaySize(OVERLAY_MODE_SIZES.stealth);
}

/** Puts back the bounds saved on entering "stealth", or the "full" size when none were. */
export async function restoreOverlayBounds(): Promise<void> {
  if (savedBounds) {
    const { w, h, x, y } = savedBounds;
    await setOverlaySize({ width: w, height: h });
    await attempt('window.set_position', { label: OVERLAY_LABEL, x, y });
  } else {
    await setOverlaySize(OVERLAY_MODE_SIZES.full);
  }
}

/** Moves the overlay to "center" or a corner or edge ("top-left", "bottom-right", ...). */
export async function snapOverlay(position: string): Promise<void> {
  const area = await readWorkArea();
  const size = await readPair('window.outer_size', OVERLAY_LABEL, 'width', 'height');
  if (!size) return;
  const target = snapPosition(area, size[0] / area.scale, size[1] / area.scale, position);
  await attempt('window.set_position', { label: OVERLAY_LABEL, ...target });
}

/** Moves the overlay by (dx, dy) physical pixels. */
export async function nudgeLiveOverlay(dx: number, dy: number): Promise<void> {
  if (dx === 0 && dy === 0) return;
  const position = await readPair('window.outer_position', OVERLAY_LABEL, 'x', 'y');
  if (!position) return;
  const scale = await invokeOr<unknown>('window.scale_factor', { label: OVERLAY_LABEL }, 1);
  const factor = num(scale) && scale > 0 ? scale : 1;
  // Positions are set in logical pixels; the physical target is divided by the window's scale.
  await attempt('window.set_position', {
    label: OVERLAY_LABEL,
    x: Math.round(position[0] + dx) / factor,
    y: Math.round(position[1] + dy) / factor,
  });
}

export async function hideMainWindow(): Promise<void> {
  if (isMacPlatform()) await setMacDockVisible(false);
  if ((await currentWindowLabel()) === MAIN_LABEL) await attempt('window.hide');
}

/** Set by the global shortcut module: stops the chords this page registered. */
let stopShortcuts: (() => Promise<void>) | undefined;

/** Lets `closeLiveOverlayWindows` stop the global shortcuts without a module cycle. */
export function setGlobalShortcutStopper(stop: (() => Promise<void>) | undefined): void {
  stopShortcuts = stop;
}

/**
 * Ends the live overlay: stops the global shortcuts, brings the main window back on `screen`,
 * and closes the overlay windows, the calling one last.
 */
export async function closeLiveOverlayWindows(screen = 'history'): Promise<void> {
  if (!isDesktop()) return;
  try {
    await stopShortcuts?.();
  } catch {
    // The shortcut module never rejects; nothing to undo here either way.
  }
  const labels = await windowLabels();
  if (labels.includes(MAIN_LABEL)) {
    await setMacDockVisible(true);
    await emitToOr(MAIN_LABEL, DESKTOP_NAVIGATE_EVENT, { screen });
    await attempt('window.show', { label: MAIN_LABEL });
    await attempt('window.set_focus', { label: MAIN_LABEL });
  }
  const current = await currentWindowLabel();
  const overlayLabels = [OVERLAY_LABEL, ...LEGACY_OVERLAY_LABELS];
  for (const label of overlayLabels) {
    if (label !== current && labels.includes(label)) await attempt('window.close', { label });
  }
  if (current !== null && overlayLabels.includes(current)) {
    await attempt('window.close', { label: current });
  }
}

export async function emitOverlayCommand(command: unknown): Promise<void> {
  await emitToOr(OVERLAY_LABEL, OVERLAY_COMMAND_EVENT, command);
}

/** Calls `handler` with every overlay command sent to this window; returns a stop function. */
export function onOverlayCommand(handler: (command: unknown) => void): () => void {
  return listenToEvent(OVERLAY_COMMAND_EVENT, handler);
}

// ---------------------------------------------------------------------------------------------
// Global shortcut service

export type GlobalShortcutState = 'Pressed' | 'Released';
export type GlobalShortcutHandler = (event: {
  shortcut: string;
  state: GlobalShortcutState;
}) => void;

const shortcutHandlers = new Map<string, GlobalShortcutHandler>();
let shortcutListener: Promise<(() => void) | undefined> | undefined;

function ensureShortcutListener(): Promise<(() => void) | undefined> {
  shortcutListener ??= listenOr(GLOBAL_SHORTCUT_EVENT, (e) => {
    const payload = e.payload as { shortcut?: unknown; state?: unknown } | null;
    if (typeof payload?.shortcut !== 'string') return;
    if (payload.state !== 'Pressed' && payload.state !== 'Released') return;
    shortcutHandlers.get(payload.shortcut)?.({ shortcut: payload.shortcut, state: payload.state });
  }).then((unlisten) => {
    if (!unlisten) shortcutListener = undefined;
    return unlisten;
  });
  return shortcutListener;
}

export type ShortcutOutcome = { ok: true } | { ok: false; error: string };

/**
 * Registers one chord with the shell's global shortcut service; every press and release of it
 * anywhere in the system then calls `handler`. Fails when the chord is malformed, held by
 * another application or already registered.
 */
export async function registerGlobalShortcut(
  chord: string,
  handler: GlobalShortcutHandler,
): Promise<ShortcutOutcome> {
  const b = bridge();
  if (!b) return { ok: false, error: 'not running in the desktop shell' };
  try {
    if (!(await ensureShortcutListener())) {
      return { ok: false, error: 'cannot listen to global shortcut events' };
    }
    const result = (await b.invoke('global_shortcut.register', { shortcuts: [chord] })) as {
      failed?: { shortcut?: unknown; error?: unknown }[];
    } | null;
    const failure = result?.failed?.find((f) => f.shortcut === chord);
    if (failure) return { ok: false, error: String(failure.error ?? 'registration failed') };
    shortcutHandlers.set(chord, handler);
    return { ok: true };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
}

/** Unregisters chords; the outcome tells whether the service accepted the list. */
export async function unregisterGlobalShortcuts(chords: string[]): Promise<ShortcutOutcome> {
  const b = bridge();
  for (const chord of chords) shortcutHandlers.delete(chord);
  if (!b) return { ok: false, error: 'not running in the desktop shell' };
  try {
    await b.invoke('global_shortcut.unregister', { shortcuts: chords });
    return { ok: true };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
}

/** Removes every chord of the application. */
export async function unregisterAllGlobalShortcuts(): Promise<void> {
  shortcutHandlers.clear();
  await attempt('global_shortcut.unregister_all');
}
