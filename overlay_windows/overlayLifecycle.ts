/**
 * The live overlay's life as the interface drives it: open (closing any old one first), ready,
 * shown, sized and moved by mode changes and snaps, and closed with the main window brought
 * back. An operation on the overlay does nothing when no window "overlay" exists (the shell
 * refuses it, and the refusal is a value like any other failure).
 */
import type { NativeCommands } from './nativeCommands';
import { OVERLAY_COMMAND_EVENT } from './overlayCommands';
import type { CapabilityReader } from './platformCapabilities';
import { SHELL_EVENTS, WINDOW_LABELS } from './shellContract';
import { attempt, type ShellTransport } from './shellTransport';
import {
  OVERLAY_MIN_SIZE,
  OVERLAY_MODE_SIZES,
  isFiniteNumber,
  overlayCreatePosition,
  snapPosition,
  workAreaOf,
  type OverlayMode,
  type Size,
  type WorkArea,
} from './windowGeometry';

export const LIVE_OVERLAY_READY_EVENT = 'velmo-live-overlay-ready';
/** The user-timing mark set when the overlay window is asked for. */
export const OVERLAY_CREATE_MARK = 'quillory:overlay-create';
export const DESKTOP_NAVIGATE_EVENT = 'velmo-desktop-navigate';

const MAIN = WINDOW_LABELS.main;
const OVERLAY = WINDOW_LABELS.overlay;
/** Labels of older overlay windows: never created, always closed with the overlay. */
export const LEGACY_OVERLAY_LABELS = ['overlay-header', 'overlay-panel'] as const;
export const OVERLAY_PAGE = '/desktop?overlay=overlay';
export const OVERLAY_TITLE = 'Quillory Live Overlay';

const CLOSE_WAIT_ATTEMPTS = 30;
const CLOSE_WAIT_STEP_MS = 50;
const CREATE_NOTICE_TIMEOUT_MS = 4000;
const READY_LISTENER_GRACE_MS = 120;
const READY_LISTEN_FAILED_WAIT_MS = 800;
/** How long the launch waits for the overlay to announce itself. */
export const LAUNCH_READY_TIMEOUT_MS = 1800;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface SavedOverlayBounds {
  w: number;
  h: number;
  x: number;
  y: number;
}

type CreateOutcome = 'created' | 'error' | 'timeout';

function overlayCreateOptions(area: WorkArea) {
  const { x, y } = overlayCreatePosition(area);
  return {
    label: OVERLAY,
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

export function createOverlayLifecycle(
  shell: ShellTransport,
  capabilities: CapabilityReader,
  commands: Pick<NativeCommands, 'setMacDockVisible'>,
) {
  const { setMacDockVisible } = commands;
  const onMac = async () => (await capabilities.get()).platform === 'macos';

  async function windowLabels(): Promise<string[]> {
    const labels = await shell.call<unknown>('window.list', {}, []);
    return Array.isArray(labels) ? labels.filter((l): l is string => typeof l === 'string') : [];
  }

  const windowExists = async (label: string) => (await windowLabels()).includes(label);

  let currentLabel: Promise<string | null> | undefined;

  /**
   * The label of this page's window. The shell names the calling window by the web view the
   * call came from, so the page finds its own label by sending a probe event to each candidate
   * and seeing which one reaches itself. Events are delivered before the sending call answers,
   * so the answer is known as soon as the emit completes.
   */
  async function probeCurrentLabel(): Promise<string | null> {
    const candidates = [MAIN, OVERLAY, ...LEGACY_OVERLAY_LABELS];
    const existing = await windowLabels();
    const probe = `velmo-window-probe-${Math.random().toString(36).slice(2)}`;
    let reached: string | null = null;
    const unlisten = await shell.listen(probe, (payload) => {
      if (typeof payload === 'string') reached = payload;
    });
    if (!unlisten) return null;
    try {
      for (const label of candidates) {
        if (!existing.includes(label)) continue;
        await shell.emit(probe, label, label);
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

  /** The usable area of the monitor showing the calling window, in logical pixels. */
  async function readWorkArea(): Promise<WorkArea> {
    return workAreaOf(await shell.call('window.current_monitor', {}, null));
  }

  async function readPair(
    name: string,
    a: 'x' | 'width',
    b: 'y' | 'height',
  ): Promise<[number, number] | null> {
    const value = await shell.call<Record<string, unknown> | null>(name, { label: OVERLAY }, null);
    const first = value?.[a];
    const second = value?.[b];
    return isFiniteNumber(first) && isFiniteNumber(second) ? [first, second] : null;
  }

  /** Creates the overlay and waits for the shell's notice about it, at most 4000 ms. */
  async function createOverlay(area: WorkArea): Promise<CreateOutcome> {
    let settle: (outcome: CreateOutcome) => void = () => {};
    const outcome = new Promise<CreateOutcome>((resolve) => (settle = resolve));
    const forOverlay = (payload: unknown) =>
      typeof payload === 'object' &&
      payload !== null &&
      (payload as { label?: unknown }).label === OVERLAY;
    const stops = await Promise.all([
      shell.listen(SHELL_EVENTS.created, (p) => forOverlay(p) && settle('created')),
      shell.listen(SHELL_EVENTS.createError, (p) => forOverlay(p) && settle('error')),
    ]);
    const timer = setTimeout(() => settle('timeout'), CREATE_NOTICE_TIMEOUT_MS);
    try {
      // Opening time is measured from here (the benchmarks read the mark).
      performance.mark(OVERLAY_CREATE_MARK);
      if (!(await attempt(shell, 'window.create', { options: overlayCreateOptions(area) }))) {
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
    const label = OVERLAY;
    await setMacDockVisible(false);
    await attempt(shell, 'window.set_resizable', { label, value: false });
    await attempt(shell, 'window.set_always_on_top', { label, value: true });
    await attempt(shell, 'window.set_skip_taskbar', { label, value: true });
    await attempt(shell, 'window.set_shadow', { label, value: false });
    await attempt(shell, 'window.set_background_color', { label, color: '#00000000' });
    // `prepare_overlay_window` acts on the window that calls it: called from here it would raise
    // the main window to the overlay's level (and leave it there after the session). The overlay
    // page prepares its own window instead (`reassertOverlayPresence`, as soon as it has drawn).
  }

  async function closeIfExists(label: string): Promise<void> {
    if (await windowExists(label)) await attempt(shell, 'window.close', { label });
  }

  /** Dock or taskbar presence back, and the main window shown and focused. */
  async function bringMainBack(): Promise<void> {
    await setMacDockVisible(true);
    await attempt(shell, 'window.show', { label: MAIN });
    await attempt(shell, 'window.set_focus', { label: MAIN });
  }

  async function setOverlaySize(size: Size): Promise<void> {
    await attempt(shell, 'window.set_size', { label: OVERLAY, ...size });
  }

  async function setOverlayVisibility(visible: boolean): Promise<void> {
    await attempt(shell, visible ? 'window.show' : 'window.hide', { label: OVERLAY });
  }

  /**
   * Opens the live overlay: closes any old one and waits for it to go, creates the new one at
   * the top of the work area, and prepares it. Answers whether the overlay was opened; on
   * failure the main window and the Dock icon are back.
   */
  async function openLiveOverlayWindows(): Promise<boolean> {
    if (!shell.present()) return false;
    try {
      if (await onMac()) await setMacDockVisible(false);
      for (const label of [...LEGACY_OVERLAY_LABELS, OVERLAY]) await closeIfExists(label);
      for (let i = 0; i < CLOSE_WAIT_ATTEMPTS; i++) {
        if (!(await windowExists(OVERLAY))) break;
        await attempt(shell, 'window.close', { label: OVERLAY });
        await sleep(CLOSE_WAIT_STEP_MS);
      }

      const outcome = await createOverlay(await readWorkArea());
      let opened: boolean;
      if (outcome === 'created') {
        await prepareCreatedOverlay();
        opened = true;
      } else if (outcome === 'error') {
        opened = false;
      } else {
        opened = await windowExists(OVERLAY);
      }

      if (!opened) {
        await closeIfExists(OVERLAY);
        await bringMainBack();
      }
      return opened;
    } catch {
      await bringMainBack();
      return false;
    }
  }

  /**
   * Resolves when the overlay announces it is ready or when `timeoutMs` has passed, whichever
   * comes first. The listener is removed 120 ms after the timeout in any case.
   */
  async function waitForLiveOverlayReady(timeoutMs = 15000): Promise<void> {
    let done: () => void = () => {};
    const ready = new Promise<void>((resolve) => (done = resolve));
    const unlisten = await shell.listen(LIVE_OVERLAY_READY_EVENT, () => done());
    if (!unlisten) {
      await sleep(Math.min(READY_LISTEN_FAILED_WAIT_MS, timeoutMs));
      return;
    }
    setTimeout(unlisten, timeoutMs + READY_LISTENER_GRACE_MS);
    await Promise.race([ready, sleep(timeoutMs)]);
  }

  async function hideMainWindow(): Promise<void> {
    if (await onMac()) await setMacDockVisible(false);
    if ((await currentWindowLabel()) === MAIN) await attempt(shell, 'window.hide');
  }

  const isOverlayOpen = () => windowExists(OVERLAY);

  /** Set by the global shortcut module: stops the chords this page registered. */
  let stopShortcuts: (() => Promise<void>) | undefined;

  let savedBounds: SavedOverlayBounds | undefined;

  return {
    currentWindowLabel,
    readWorkArea,
    openLiveOverlayWindows,
    waitForLiveOverlayReady,
    isOverlayOpen,
    setOverlayVisibility,
    hideMainWindow,

    /**
     * How the main window starts a live session: open the overlay, wait for it to announce
     * itself, show it, and hide the main window once the overlay is there. When the overlay is
     * not there after all, what the opening did is undone (Dock or taskbar presence, the main
     * window shown and focused) so that the caller's message is seen.
     */
    async launchLiveOverlay(): Promise<boolean> {
      if (!(await openLiveOverlayWindows())) return false;
      await waitForLiveOverlayReady(LAUNCH_READY_TIMEOUT_MS);
      await setOverlayVisibility(true);
      if (!(await isOverlayOpen())) {
        await bringMainBack();
        return false;
      }
      await hideMainWindow();
      return true;
    },

    /** Announces to every window that the overlay has drawn its first frame. */
    async announceLiveOverlayReady(): Promise<void> {
      await shell.emit(LIVE_OVERLAY_READY_EVENT, null);
    },

    /** Lets every pointer event through the overlay to the windows below, or stops doing so. */
    async setOverlayMousePassthrough(on: boolean): Promise<void> {
      await attempt(shell, 'window.set_ignore_cursor_events', { label: OVERLAY, value: on });
    },

    /**
     * Puts the overlay back on top, shown and prepared (the overlay page repeats this). Stealth
     * is unconditional: whatever the overlay's preference says, it is never lifted here.
     */
    async reassertOverlayPresence(_stealth: boolean): Promise<void> {
      if (await onMac()) await setMacDockVisible(false);
      await attempt(shell, 'window.set_always_on_top', { label: OVERLAY, value: true });
      await attempt(shell, 'window.show', { label: OVERLAY });
      await attempt(shell, 'prepare_overlay_window', { stealth: true, topmost: true });
    },

    async setLiveOverlayMode(mode: OverlayMode): Promise<void> {
      const size = OVERLAY_MODE_SIZES[mode];
      if (!size) return;
      await attempt(shell, 'window.set_min_size', { label: OVERLAY, ...OVERLAY_MIN_SIZE });
      await setOverlaySize(size);
    },

    /** The bounds saved on entering "stealth" (kept for the page's lifetime). */
    getSavedOverlayBounds(): SavedOverlayBounds | undefined {
      return savedBounds ? { ...savedBounds } : undefined;
    },

    /** Saves the overlay's bounds and shrinks it to the "stealth" size; the position stays. */
    async snapshotAndHide(): Promise<void> {
      const { scale } = await readWorkArea();
      const size = await readPair('window.outer_size', 'width', 'height');
      const position = await readPair('window.outer_position', 'x', 'y');
      if (size && position) {
        savedBounds = {
          w: size[0] / scale,
          h: size[1] / scale,
          x: position[0] / scale,
          y: position[1] / scale,
        };
      }
      await setOverlaySize(OVERLAY_MODE_SIZES.stealth);
    },

    /** Puts back the bounds saved on entering "stealth", or the "full" size when none were. */
    async restoreOverlayBounds(): Promise<void> {
      if (savedBounds) {
        const { w, h, x, y } = savedBounds;
        await setOverlaySize({ width: w, height: h });
        await attempt(shell, 'window.set_position', { label: OVERLAY, x, y });
      } else {
        await setOverlaySize(OVERLAY_MODE_SIZES.full);
      }
    },

    /** Moves the overlay to "center" or a corner or edge ("top-left", "bottom-right", ...). */
    async snapOverlay(position: string): Promise<void> {
      const area = await readWorkArea();
      const size = await readPair('window.outer_size', 'width', 'height');
      if (!size) return;
      const target = snapPosition(area, size[0] / area.scale, size[1] / area.scale, position);
      await attempt(shell, 'window.set_position', { label: OVERLAY, ...target });
    },

    /** The overlay's outer bounds in logical pixels, or null when the shell cannot say. */
    async readOverlayBounds(): Promise<{
      x: number;
      y: number;
      width: number;
      height: number;
    } | null> {
      const scale = await shell.call<unknown>('window.scale_factor', { label: OVERLAY }, 1);
      const factor = isFiniteNumber(scale) && scale > 0 ? scale : 1;
      const size = await readPair('window.outer_size', 'width', 'height');
      const position = await readPair('window.outer_position', 'x', 'y');
      if (!size || !position) return null;
      return {
        x: position[0] / factor,
        y: position[1] / factor,
        width: size[0] / factor,
        height: size[1] / factor,
      };
    },

    /** Sets the overlay's size and position in logical pixels. */
    async setOverlayBounds(bounds: { x: number; y: number; width: number; height: number }) {
      await setOverlaySize({ width: bounds.width, height: bounds.height });
      await attempt(shell, 'window.set_position', { label: OVERLAY, x: bounds.x, y: bounds.y });
    },

    /** Starts a native move of the calling window under the pointer. */
    async startWindowDragging(): Promise<void> {
      await attempt(shell, 'window.start_dragging');
    },

    /** Moves the overlay by (dx, dy) physical pixels. */
    async nudgeLiveOverlay(dx: number, dy: number): Promise<void> {
      if (dx === 0 && dy === 0) return;
      const position = await readPair('window.outer_position', 'x', 'y');
      if (!position) return;
      const scale = await shell.call<unknown>('window.scale_factor', { label: OVERLAY }, 1);
      const factor = isFiniteNumber(scale) && scale > 0 ? scale : 1;
      // Positions are set in logical pixels; the physical target is divided by the scale.
      await attempt(shell, 'window.set_position', {
        label: OVERLAY,
        x: Math.round(position[0] + dx) / factor,
        y: Math.round(position[1] + dy) / factor,
      });
    },

    /** Lets `closeLiveOverlayWindows` stop the global shortcuts without a module cycle. */
    setGlobalShortcutStopper(stop: (() => Promise<void>) | undefined): void {
      stopShortcuts = stop;
    },

    /**
     * Ends the live overlay: stops the global shortcuts, brings the main window back on
     * `screen`, and closes the overlay windows, the calling one last.
     */
    async closeLiveOverlayWindows(screen = 'history'): Promise<void> {
      if (!shell.present()) return;
      await stopShortcuts?.().catch(() => undefined);
      const labels = await windowLabels();
      if (labels.includes(MAIN)) {
        await setMacDockVisible(true);
        await shell.emit(DESKTOP_NAVIGATE_EVENT, { screen }, MAIN);
        await attempt(shell, 'window.show', { label: MAIN });
        await attempt(shell, 'window.set_focus', { label: MAIN });
      }
      const current = await currentWindowLabel();
      const overlayLabels: string[] = [OVERLAY, ...LEGACY_OVERLAY_LABELS];
      for (const label of overlayLabels) {
        if (label !== current && labels.includes(label)) {
          await attempt(shell, 'window.close', { label });
        }
      }
      if (current !== null && overlayLabels.includes(current)) {
        await attempt(shell, 'window.close', { label: current });
      }
    },

    async emitOverlayCommand(command: unknown): Promise<void> {
      await shell.emit(OVERLAY_COMMAND_EVENT, command, OVERLAY);
    },

    /** Calls `handler` with every overlay command sent to this window; returns a stop. */
    onOverlayCommand(handler: (command: unknown) => void): () => void {
      return shell.subscribe(OVERLAY_COMMAND_EVENT, handler);
    },
  };
}

export type OverlayLifecycle = ReturnType<typeof createOverlayLifecycle>;
