/**
 * The client of the shell's global shortcut service: registers chords, and routes each press
 * and release the shell reports to the handler of its chord.
 */
import { SHELL_EVENTS } from './shellContract';
import { attempt, type ShellTransport } from './shellTransport';

export type GlobalShortcutState = 'Pressed' | 'Released';
export type GlobalShortcutHandler = (event: {
  shortcut: string;
  state: GlobalShortcutState;
}) => void;

export type ShortcutOutcome = { ok: true } | { ok: false; error: string };

const NOT_IN_SHELL: ShortcutOutcome = { ok: false, error: 'not running in the desktop shell' };

export function createShortcutClient(shell: ShellTransport) {
  const handlers = new Map<string, GlobalShortcutHandler>();
  let listening: Promise<(() => void) | undefined> | undefined;

  function ensureListening(): Promise<(() => void) | undefined> {
    listening ??= shell
      .listen(SHELL_EVENTS.globalShortcut, (value) => {
        const payload = value as { shortcut?: unknown; state?: unknown } | null;
        if (typeof payload?.shortcut !== 'string') return;
        if (payload.state !== 'Pressed' && payload.state !== 'Released') return;
        handlers.get(payload.shortcut)?.({ shortcut: payload.shortcut, state: payload.state });
      })
      .then((unlisten) => {
        // A failed listen is tried again by the next registration.
        if (!unlisten) listening = undefined;
        return unlisten;
      });
    return listening;
  }

  return {
    /**
     * Registers one chord; every press and release of it anywhere in the system then calls
     * `handler`. Fails when the chord is malformed, held by another application or already
     * registered.
     */
    async registerGlobalShortcut(
      chord: string,
      handler: GlobalShortcutHandler,
    ): Promise<ShortcutOutcome> {
      if (!shell.present()) return NOT_IN_SHELL;
      if (!(await ensureListening())) {
        return { ok: false, error: 'cannot listen to global shortcut events' };
      }
      const result = await shell.request('global_shortcut.register', { shortcuts: [chord] });
      if (!result.ok) return { ok: false, error: String(result.error) };
      const failed = (result.value as { failed?: { shortcut?: unknown; error?: unknown }[] } | null)
        ?.failed;
      const failure = failed?.find((f) => f.shortcut === chord);
      if (failure) return { ok: false, error: String(failure.error ?? 'registration failed') };
      handlers.set(chord, handler);
      return { ok: true };
    },

    /** Unregisters chords; the outcome tells whether the service accepted the list. */
    async unregisterGlobalShortcuts(chords: string[]): Promise<ShortcutOutcome> {
      for (const chord of chords) handlers.delete(chord);
      if (!shell.present()) return NOT_IN_SHELL;
      const result = await shell.request('global_shortcut.unregister', { shortcuts: chords });
      return result.ok ? { ok: true } : { ok: false, error: String(result.error) };
    },

    /** Removes every chord of the application. */
    async unregisterAllGlobalShortcuts(): Promise<void> {
      handlers.clear();
      await attempt(shell, 'global_shortcut.unregister_all');
    },
  };
}

export type ShortcutClient = ReturnType<typeof createShortcutClient>;
