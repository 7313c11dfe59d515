/**
 * The main window's software update: the updater state shown by the sidebar and the update
 * dialog, the checks (one at a time, by hand or 10 s after start), the download with its
 * progress, and the install and restart. The shell does the work through its updater service;
 * this store keeps what the user sees honest: a failure is never shown as success.
 */
import { createStore } from 'zustand/vanilla';
import type {
  DownloadEvent,
  FoundUpdate,
  UpdaterOutcome,
} from '../../overlay_windows/desktopBridge';

export type UpdateStatus =
  | { status: 'idle' }
  | { status: 'checking' }
  | { status: 'downloading'; version: string; progress: number; canBackground: boolean }
  | { status: 'ready-to-install'; version: string }
  | { status: 'installing'; version: string; phase: 'installing' | 'restarting' }
  | { status: 'up-to-date'; version: string }
  | { status: 'error'; message: string };

export type CheckTrigger = 'manual' | 'auto';

export const AUTO_CHECK_DELAY_MS = 10_000;
export const NO_PUBLISHED_UPDATE_TEXT =
  'No published desktop update was found yet. Try again after the release is live.';
export const CHECK_FAILED_TEXT =
  'Could not check for updates. Check your connection and try again.';

/** Error texts of a check that mean no build is published for this machine. */
const NOTHING_PUBLISHED_MARKERS = [
  'fetch a valid release JSON',
  'fallback platforms',
  'were found in the response `platforms` object',
];

/** What the store needs from the shell. */
export interface UpdaterService {
  /** True inside the native shell. */
  present(): boolean;
  /** Whether this page is the main window's. */
  isMainWindow(): Promise<boolean>;
  installedVersion(): Promise<string | null>;
  checkForUpdate(): Promise<UpdaterOutcome<FoundUpdate | null>>;
  downloadUpdate(
    update: FoundUpdate,
    onEvent: (event: DownloadEvent) => void,
  ): Promise<UpdaterOutcome<null>>;
  installUpdate(update: FoundUpdate): Promise<UpdaterOutcome<null>>;
  restartApp(): Promise<UpdaterOutcome<null>>;
}

export interface UpdateClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface UpdateStoreDependencies {
  updater: UpdaterService;
  clock: UpdateClock;
  /** Where failed checks are logged. */
  logError?: (...args: unknown[]) => void;
}

export interface UpdateState {
  update: UpdateStatus;
  dialogOpen: boolean;
  /** A check is running (only one at a time). */
  checking: boolean;
  /** The running application's version; empty until read. */
  installedVersion: string;
  /** The downloaded and verified update, kept until the process ends. */
  downloaded: FoundUpdate | null;
  lastCheckedAt: number | null;
}

/** The dialog is drawn only in these states. */
const DIALOG_STATES: ReadonlySet<UpdateStatus['status']> = new Set([
  'checking',
  'downloading',
  'ready-to-install',
  'installing',
  'up-to-date',
  'error',
]);

export function dialogVisible(state: UpdateState): boolean {
  return state.dialogOpen && DIALOG_STATES.has(state.update.status);
}

/** Whether Escape or a click outside may close the dialog now. */
export function dismissible(update: UpdateStatus): boolean {
  return (
    update.status === 'ready-to-install' ||
    update.status === 'up-to-date' ||
    update.status === 'error' ||
    (update.status === 'downloading' && update.canBackground)
  );
}

export function createUpdateStore({
  updater,
  clock,
  logError = (...args) => console.error(...args),
}: UpdateStoreDependencies) {
  const store = createStore<UpdateState>()(() => ({
    update: { status: 'idle' },
    dialogOpen: false,
    checking: false,
    installedVersion: '',
    downloaded: null,
    lastCheckedAt: null,
  }));
  const set = (patch: Partial<UpdateState>) => store.setState(patch);
  const show = (update: UpdateStatus, dialogOpen: boolean) => set({ update, dialogOpen });

  async function readInstalledVersion(): Promise<void> {
    if (!updater.present()) return;
    const version = await updater.installedVersion();
    if (version) set({ installedVersion: version });
  }

  async function download(update: FoundUpdate, trigger: CheckTrigger): Promise<void> {
    show(
      {
        status: 'downloading',
        version: update.version,
        progress: 0,
        canBackground: trigger === 'auto',
      },
      true,
    );
    let contentLength = 0;
    let received = 0;
    const downloaded = await updater.downloadUpdate(update, (event) => {
      const current = store.getState().update;
      if (current.status !== 'downloading') return;
      if (event.event === 'Started') contentLength = event.contentLength ?? 0;
      if (event.event !== 'Progress') return;
      received += event.chunkLength;
      const progress = contentLength > 0 ? Math.min(1, received / contentLength) : 0;
      set({ update: { ...current, progress } });
    });
    if (downloaded.ok) {
      set({ downloaded: update });
      show({ status: 'ready-to-install', version: update.version }, true);
    } else {
      show({ status: 'error', message: downloaded.error }, trigger === 'manual');
    }
  }

  async function runCheck(trigger: CheckTrigger): Promise<void> {
    show({ status: 'checking' }, true);
    if (!(await updater.isMainWindow())) {
      show({ status: 'idle' }, false);
      return;
    }
    const checked = await updater.checkForUpdate();
    set({ lastCheckedAt: clock.now() });
    if (!checked.ok) {
      const nothingPublished = NOTHING_PUBLISHED_MARKERS.some((m) => checked.error.includes(m));
      if (!nothingPublished) logError('Failed to check for updates:', checked.error);
      if (trigger === 'auto') show({ status: 'idle' }, false);
      else
        show(
          {
            status: 'error',
            message: nothingPublished ? NO_PUBLISHED_UPDATE_TEXT : CHECK_FAILED_TEXT,
          },
          true,
        );
      return;
    }
    if (!checked.value) {
      if (trigger === 'auto') show({ status: 'idle' }, false);
      else
        show(
          { status: 'up-to-date', version: store.getState().installedVersion || 'latest' },
          true,
        );
      return;
    }
    await download(checked.value, trigger);
  }

  async function checkForUpdates(trigger: CheckTrigger = 'manual'): Promise<void> {
    const state = store.getState();
    if (!updater.present() || state.checking) return;
    if (state.downloaded) {
      show({ status: 'ready-to-install', version: state.downloaded.version }, true);
      return;
    }
    set({ checking: true });
    try {
      await runCheck(trigger);
    } finally {
      set({ checking: false });
    }
  }

  async function installAndRelaunch(): Promise<void> {
    const update = store.getState().downloaded;
    if (!update) return;
    show({ status: 'installing', version: update.version, phase: 'installing' }, true);
    const installed = await updater.installUpdate(update);
    // The shell drops a package once an install was tried: a retry downloads it anew.
    set({ downloaded: null });
    if (!installed.ok) {
      show({ status: 'error', message: installed.error }, true);
      return;
    }
    set({ update: { status: 'installing', version: update.version, phase: 'restarting' } });
    const restarted = await updater.restartApp();
    if (!restarted.ok) show({ status: 'error', message: restarted.error }, true);
  }

  function openDialog(): void {
    set({ dialogOpen: true });
  }

  /** Closing is refused while checking or installing; a finished result returns to idle. */
  function closeDialog(): void {
    const { update } = store.getState();
    if (update.status === 'installing' || update.status === 'checking') return;
    const settled = update.status === 'up-to-date' || update.status === 'error';
    set({ dialogOpen: false, ...(settled ? { update: { status: 'idle' } } : {}) });
  }

  /**
   * Reads the installed version and checks 10 s later; answers the cancel for when the window
   * goes away first.
   */
  function startAutomaticCheck(): () => void {
    void readInstalledVersion();
    const timer = clock.setTimeout(() => void checkForUpdates('auto'), AUTO_CHECK_DELAY_MS);
    return () => clock.clearTimeout(timer);
  }

  return Object.assign(store, {
    checkForUpdates,
    installAndRelaunch,
    openDialog,
    closeDialog,
    readInstalledVersion,
    startAutomaticCheck,
  });
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;
