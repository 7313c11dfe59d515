import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type {
  DownloadEvent,
  FoundUpdate,
  UpdaterOutcome,
} from '../../overlay_windows/desktopBridge';
import {
  AUTO_CHECK_DELAY_MS,
  CHECK_FAILED_TEXT,
  createUpdateStore,
  dialogVisible,
  NO_PUBLISHED_UPDATE_TEXT,
  type UpdaterService,
} from './updateStore';

const UPDATE: FoundUpdate = {
  rid: 7,
  currentVersion: '1.0.0',
  version: '1.0.1',
  date: '2026-12-15T00:00:00Z',
  body: 'Fixes',
  rawJson: {},
};

const ok = <T>(value: T): UpdaterOutcome<T> => ({ ok: true, value });
const failed = (error: string): UpdaterOutcome<never> => ({ ok: false, error });

/** A shell whose answers each test sets; every call is counted. */
function fakeUpdater(overrides: Partial<UpdaterService> = {}) {
  const calls = { check: 0, download: 0, install: 0, restart: 0 };
  const updater: UpdaterService = {
    present: () => true,
    isMainWindow: async () => true,
    installedVersion: async () => '1.0.0',
    checkForUpdate: async () => ok(null),
    downloadUpdate: async (_u, onEvent) => {
      onEvent({ event: 'Started', contentLength: 100 });
      onEvent({ event: 'Progress', chunkLength: 100 });
      onEvent({ event: 'Finished' });
      return ok(null);
    },
    installUpdate: async () => ok(null),
    restartApp: async () => ok(null),
    ...overrides,
  };
  const counted: UpdaterService = {
    ...updater,
    checkForUpdate: () => (calls.check++, updater.checkForUpdate()),
    downloadUpdate: (u, e) => (calls.download++, updater.downloadUpdate(u, e)),
    installUpdate: (u) => (calls.install++, updater.installUpdate(u)),
    restartApp: () => (calls.restart++, updater.restartApp()),
  };
  return { updater: counted, calls };
}

function storeWith(overrides: Partial<UpdaterService> = {}) {
  const { updater, calls } = fakeUpdater(overrides);
  const logged: unknown[][] = [];
  const store = createUpdateStore({
    updater,
    clock: {
      now: () => Date.now(),
      setTimeout: (run, ms) => setTimeout(run, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    logError: (...args) => logged.push(args),
  });
  return { store, calls, logged };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('a check', () => {
  it.each([
    {
      name: 'nothing newer, by hand',
      trigger: 'manual' as const,
      answer: ok(null),
      update: { status: 'up-to-date', version: '1.0.0' },
      open: true,
    },
    {
      name: 'nothing newer, automatic',
      trigger: 'auto' as const,
      answer: ok(null),
      update: { status: 'idle' },
      open: false,
    },
    {
      name: 'no build for this machine, by hand',
      trigger: 'manual' as const,
      answer: failed(
        'None of the fallback platforms `linux-x86_64` were found in the response `platforms` object',
      ),
      update: { status: 'error', message: NO_PUBLISHED_UPDATE_TEXT },
      open: true,
    },
    {
      name: 'unreadable manifest, by hand',
      trigger: 'manual' as const,
      answer: failed('Could not fetch a valid release JSON from the remote (HTTP status 500)'),
      update: { status: 'error', message: NO_PUBLISHED_UPDATE_TEXT },
      open: true,
    },
    {
      name: 'no build for this machine, automatic',
      trigger: 'auto' as const,
      answer: failed(
        'the platform `linux-x86_64` was not found in the response `platforms` object',
      ),
      update: { status: 'idle' },
      open: false,
    },
    {
      name: 'any other failure, by hand',
      trigger: 'manual' as const,
      answer: failed('the update endpoint must use https: http://example.com/latest.json'),
      update: { status: 'error', message: CHECK_FAILED_TEXT },
      open: true,
    },
    {
      name: 'any other failure, automatic',
      trigger: 'auto' as const,
      answer: failed('the update key is unreadable'),
      update: { status: 'idle' },
      open: false,
    },
  ])('$name', async ({ trigger, answer, update, open }) => {
    const { store } = storeWith({ checkForUpdate: async () => answer });
    await store.readInstalledVersion();
    await store.checkForUpdates(trigger);
    expect(store.getState().update).toEqual(update);
    expect(store.getState().dialogOpen).toBe(open);
    expect(store.getState().checking).toBe(false);
    expect(store.getState().lastCheckedAt).not.toBeNull();
  });

  it('says "latest" when the installed version was never read', async () => {
    const { store } = storeWith();
    await store.checkForUpdates('manual');
    expect(store.getState().update).toEqual({ status: 'up-to-date', version: 'latest' });
  });

  it('logs only the failures that are not "nothing published"', async () => {
    const broken = storeWith({ checkForUpdate: async () => failed('connection refused') });
    await broken.store.checkForUpdates('auto');
    expect(broken.logged).toEqual([['Failed to check for updates:', 'connection refused']]);
    const unpublished = storeWith({
      checkForUpdate: async () => failed('Could not fetch a valid release JSON from the remote'),
    });
    await unpublished.store.checkForUpdates('manual');
    expect(unpublished.logged).toEqual([]);
  });

  it('runs one at a time: a second request while checking does nothing', async () => {
    const answer = deferred<UpdaterOutcome<FoundUpdate | null>>();
    const { store, calls } = storeWith({ checkForUpdate: () => answer.promise });
    const first = store.checkForUpdates('manual');
    await Promise.resolve();
    expect(store.getState().update).toEqual({ status: 'checking' });
    expect(store.getState().checking).toBe(true);
    await store.checkForUpdates('manual');
    await store.checkForUpdates('auto');
    answer.resolve(ok(null));
    await first;
    expect(calls.check).toBe(1);
    expect(store.getState().checking).toBe(false);
  });

  it('does nothing outside the shell, and stops quietly outside the main window', async () => {
    const outside = storeWith({ present: () => false });
    await outside.store.checkForUpdates('manual');
    expect(outside.calls.check).toBe(0);
    expect(outside.store.getState().update).toEqual({ status: 'idle' });

    const overlay = storeWith({ isMainWindow: async () => false });
    await overlay.store.checkForUpdates('manual');
    expect(overlay.calls.check).toBe(0);
    expect(overlay.store.getState()).toMatchObject({
      update: { status: 'idle' },
      dialogOpen: false,
      checking: false,
    });
  });
});

describe('a found update', () => {
  it('downloads with progress, then is ready; the next check opens the ready dialog without the shell', async () => {
    const seen: number[] = [];
    const built = storeWith({
      checkForUpdate: async () => ok(UPDATE),
      downloadUpdate: async (_u, onEvent: (e: DownloadEvent) => void) => {
        const progress = () => {
          const u = built.store.getState().update;
          if (u.status === 'downloading') seen.push(u.progress);
        };
        onEvent({ event: 'Started', contentLength: 400 });
        progress();
        for (const chunk of [100, 100, 300]) {
          onEvent({ event: 'Progress', chunkLength: chunk });
          progress();
        }
        onEvent({ event: 'Finished' });
        return ok(null);
      },
    });
    const { store } = built;
    await store.checkForUpdates('manual');
    expect(seen).toEqual([0, 0.25, 0.5, 1]);
    expect(store.getState()).toMatchObject({
      update: { status: 'ready-to-install', version: '1.0.1' },
      dialogOpen: true,
      downloaded: UPDATE,
    });

    store.closeDialog();
    expect(store.getState().dialogOpen).toBe(false);
    expect(store.getState().update.status).toBe('ready-to-install');
    await store.checkForUpdates('manual');
    expect(built.calls.check).toBe(1);
    expect(store.getState()).toMatchObject({
      update: { status: 'ready-to-install' },
      dialogOpen: true,
    });
  });

  it('stays at 0 while the download length is unknown; only an automatic download may go to the background', async () => {
    const release = deferred<UpdaterOutcome<null>>();
    const { store } = storeWith({
      checkForUpdate: async () => ok(UPDATE),
      downloadUpdate: (_u, onEvent) => {
        onEvent({ event: 'Started', contentLength: null });
        onEvent({ event: 'Progress', chunkLength: 5000 });
        return release.promise;
      },
    });
    const running = store.checkForUpdates('auto');
    await vi.waitFor(() => expect(store.getState().update.status).toBe('downloading'));
    expect(store.getState().update).toEqual({
      status: 'downloading',
      version: '1.0.1',
      progress: 0,
      canBackground: true,
    });
    expect(dialogVisible(store.getState())).toBe(true);
    store.closeDialog();
    expect(store.getState().dialogOpen).toBe(false);
    release.resolve(ok(null));
    await running;
  });

  it.each([
    { trigger: 'manual' as const, open: true },
    { trigger: 'auto' as const, open: false },
  ])('a failed download ($trigger) shows the error, never ready', async ({ trigger, open }) => {
    const { store } = storeWith({
      checkForUpdate: async () => ok(UPDATE),
      downloadUpdate: async () => failed('the package signature does not match its contents'),
    });
    await store.checkForUpdates(trigger);
    expect(store.getState()).toMatchObject({
      update: { status: 'error', message: 'the package signature does not match its contents' },
      dialogOpen: open,
      downloaded: null,
      checking: false,
    });
  });
});

describe('install and restart', () => {
  async function readyStore(overrides: Partial<UpdaterService> = {}) {
    const built = storeWith({ checkForUpdate: async () => ok(UPDATE), ...overrides });
    await built.store.checkForUpdates('manual');
    return built;
  }

  it('installs, says it is restarting, then restarts', async () => {
    const restart = deferred<UpdaterOutcome<null>>();
    const { store, calls } = await readyStore({ restartApp: () => restart.promise });
    const running = store.installAndRelaunch();
    await vi.waitFor(() => expect(calls.restart).toBe(1));
    expect(store.getState().update).toEqual({
      status: 'installing',
      version: '1.0.1',
      phase: 'restarting',
    });
    store.closeDialog();
    expect(store.getState().dialogOpen).toBe(true);
    restart.resolve(ok(null));
    await running;
    expect(calls.install).toBe(1);
  });

  it('a failed install shows the shell\'s text and "Try again" downloads anew', async () => {
    let installs = 0;
    const { store, calls } = await readyStore({
      installUpdate: async () =>
        ++installs === 1
          ? failed('cannot replace the installed application: Permission denied')
          : ok(null),
    });
    await store.installAndRelaunch();
    expect(store.getState()).toMatchObject({
      update: {
        status: 'error',
        message: 'cannot replace the installed application: Permission denied',
      },
      dialogOpen: true,
    });
    expect(calls.restart).toBe(0);
    await store.checkForUpdates('manual');
    expect(calls.check).toBe(2);
    expect(calls.download).toBe(2);
    expect(store.getState().update.status).toBe('ready-to-install');
  });

  it('a failed restart is an error, not a success', async () => {
    const { store } = await readyStore({
      restartApp: async () => failed('cannot start the new process'),
    });
    await store.installAndRelaunch();
    expect(store.getState().update).toEqual({
      status: 'error',
      message: 'cannot start the new process',
    });
  });

  it('does nothing without a downloaded update', async () => {
    const { store, calls } = storeWith();
    await store.installAndRelaunch();
    expect(calls.install).toBe(0);
    expect(store.getState().update).toEqual({ status: 'idle' });
  });
});

describe('the dialog', () => {
  it('closes from a result back to idle, but not while checking', async () => {
    const answer = deferred<UpdaterOutcome<FoundUpdate | null>>();
    const { store } = storeWith({ checkForUpdate: () => answer.promise });
    await store.readInstalledVersion();
    const running = store.checkForUpdates('manual');
    await Promise.resolve();
    store.closeDialog();
    expect(dialogVisible(store.getState())).toBe(true);
    answer.resolve(ok(null));
    await running;
    store.closeDialog();
    expect(store.getState()).toMatchObject({ update: { status: 'idle' }, dialogOpen: false });
    store.openDialog();
    expect(dialogVisible(store.getState())).toBe(false);
  });
});

describe('the automatic check', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('reads the installed version at once and checks 10 s after start, not before', async () => {
    const { store, calls } = storeWith();
    store.startAutomaticCheck();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().installedVersion).toBe('1.0.0');
    await vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS - 1);
    expect(calls.check).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.check).toBe(1);
    expect(store.getState()).toMatchObject({ update: { status: 'idle' }, dialogOpen: false });
  });

  it('is cancelled when the window goes away first', async () => {
    const { store, calls } = storeWith();
    const cancel = store.startAutomaticCheck();
    await vi.advanceTimersByTimeAsync(5000);
    cancel();
    await vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS);
    expect(calls.check).toBe(0);
  });
});
