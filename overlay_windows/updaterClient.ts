/**
 * The client of the shell's updater service and of the process restart: each operation answers
 * its outcome as a value, with the shell's error text when it failed.
 */
import { SHELL_EVENTS } from './shellContract';
import type { ShellResult, ShellTransport } from './shellTransport';

/** A newer build found by a check; `rid` names it in the shell until the process ends. */
export interface FoundUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  body: string;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export type UpdaterOutcome<T> = { ok: true; value: T } | { ok: false; error: string };

/** The text of an error as the shell or the transport gave it. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function outcome<T>(result: ShellResult, read: (value: unknown) => T): UpdaterOutcome<T> {
  return result.ok
    ? { ok: true, value: read(result.value) }
    : { ok: false, error: errorText(result.error) };
}

function readFoundUpdate(value: unknown): FoundUpdate | null {
  if (value === null || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.rid !== 'number' || typeof v.version !== 'string') return null;
  const text = (x: unknown) => (typeof x === 'string' ? x : '');
  return {
    rid: v.rid,
    currentVersion: text(v.currentVersion),
    version: v.version,
    date: text(v.date),
    body: text(v.body),
    rawJson: v.rawJson ?? null,
  };
}

function readDownloadEvent(payload: unknown): DownloadEvent | null {
  if (payload === null || typeof payload !== 'object') return null;
  const { event, data } = payload as { event?: unknown; data?: Record<string, unknown> | null };
  const length = data?.contentLength;
  const chunk = data?.chunkLength;
  if (event === 'Started') {
    return {
      event,
      contentLength: typeof length === 'number' && Number.isFinite(length) ? length : null,
    };
  }
  if (event === 'Progress') {
    return { event, chunkLength: typeof chunk === 'number' && Number.isFinite(chunk) ? chunk : 0 };
  }
  return event === 'Finished' ? { event } : null;
}

const ridOf = (payload: unknown) =>
  payload !== null && typeof payload === 'object' ? (payload as { rid?: unknown }).rid : undefined;

export function createUpdaterClient(shell: ShellTransport) {
  return {
    /** The version the shell reports for the running application, or null when unknown. */
    async installedVersion(): Promise<string | null> {
      const value = await shell.call<unknown>('app.version', {}, null);
      return typeof value === 'string' && value.trim() ? value.trim() : null;
    },

    /** Asks the updater service for a newer build: the update, or null when there is none. */
    async checkForUpdate(): Promise<UpdaterOutcome<FoundUpdate | null>> {
      const result = await shell.request('updater.check');
      if (result.ok && result.value !== null && readFoundUpdate(result.value) === null) {
        return { ok: false, error: 'the updater answered an unreadable update' };
      }
      return outcome(result, readFoundUpdate);
    },

    /** Downloads and verifies `update`; its progress events reach `onEvent` as they come. */
    async downloadUpdate(
      update: FoundUpdate,
      onEvent: (event: DownloadEvent) => void,
    ): Promise<UpdaterOutcome<null>> {
      const stop = await shell.listen(SHELL_EVENTS.updaterDownload, (payload) => {
        if (ridOf(payload) !== update.rid) return;
        const event = readDownloadEvent(payload);
        if (event) onEvent(event);
      });
      if (!stop) return { ok: false, error: 'cannot follow the update download' };
      try {
        return outcome(await shell.request('updater.download', { rid: update.rid }), () => null);
      } finally {
        stop();
      }
    },

    /** Replaces the installed application with the downloaded `update`. */
    async installUpdate(update: FoundUpdate): Promise<UpdaterOutcome<null>> {
      return outcome(await shell.request('updater.install', { rid: update.rid }), () => null);
    },

    /** Ends the process and starts the installed application again. */
    async restartApp(): Promise<UpdaterOutcome<null>> {
      return outcome(await shell.request('process.restart'), () => null);
    },
  };
}

export type UpdaterClient = ReturnType<typeof createUpdaterClient>;
