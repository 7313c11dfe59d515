/**
 * The one way to the native shell: `window.__QUILLORY_BRIDGE__` is touched here and nowhere
 * else. Every call answers a value and never rejects; a failure goes through one hook (seen in
 * development builds and in the live flow log) and the caller gets its neutral result.
 */
import { liveFlow } from '../common/liveFlow';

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

/** An operation's outcome: errors cross the bridge as values. */
export type ShellResult<T = unknown> = { ok: true; value: T } | { ok: false; error: unknown };

export type ShellFailureHook = (operation: string, error: unknown) => void;

export interface ShellTransport {
  /** True when the page runs inside the native shell. */
  present(): boolean;
  /** Invokes a command or shell operation; a failure is reported and answered as a value. */
  request(name: string, args?: Record<string, unknown>): Promise<ShellResult>;
  /** Invokes and answers the result, or `fallback` when the call fails. */
  call<T>(name: string, args: Record<string, unknown>, fallback: T): Promise<T>;
  /** Emits an event to one window (`to`) or to every window; answers whether it went out. */
  emit(event: string, payload: unknown, to?: string): Promise<boolean>;
  /** Listens to an event; nothing when listening fails. */
  listen(event: string, handler: (payload: unknown) => void): Promise<(() => void) | undefined>;
  /** Like `listen`, but answers at once a stop function that also holds when called early. */
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
}

const NOT_IN_SHELL: ShellResult<never> = { ok: false, error: 'not running in the desktop shell' };

/** The default hook: the live flow log always, the console in development builds. */
export function reportShellFailure(operation: string, error: unknown): void {
  liveFlow('shell.call_failed', { operation, error: String(error) });
  if (import.meta.env?.DEV) console.debug('[quillory-shell]', operation, 'failed:', error);
}

export function createShellTransport({
  bridge,
  onFailure = reportShellFailure,
}: {
  bridge: () => QuilloryBridge | undefined;
  onFailure?: ShellFailureHook;
}): ShellTransport {
  async function guarded<T>(operation: string, run: (b: QuilloryBridge) => Promise<T>) {
    const b = bridge();
    if (!b) return NOT_IN_SHELL;
    try {
      return { ok: true, value: await run(b) } as const;
    } catch (error) {
      onFailure(operation, error);
      return { ok: false, error } as const;
    }
  }

  const transport: ShellTransport = {
    present: () => bridge() !== undefined,

    request: (name, args = {}) => guarded(name, (b) => b.invoke(name, args)),

    async call(name, args, fallback) {
      const result = await transport.request(name, args);
      return result.ok ? (result.value as typeof fallback) : fallback;
    },

    async emit(event, payload, to) {
      const result = await guarded(`emit ${event}`, (b) =>
        to === undefined ? b.emit(event, payload) : b.emitTo(to, event, payload),
      );
      return result.ok;
    },

    async listen(event, handler) {
      const result = await guarded(`listen ${event}`, (b) =>
        b.listen(event, (e) => handler(e.payload)),
      );
      return result.ok ? result.value : undefined;
    },

    subscribe(event, handler) {
      let stopped = false;
      let stop: (() => void) | undefined;
      void transport.listen(event, handler).then((unlisten) => {
        if (stopped) unlisten?.();
        else stop = unlisten;
      });
      return () => {
        stopped = true;
        stop?.();
      };
    },
  };
  return transport;
}

/** Whether an operation went through. */
export async function attempt(
  transport: ShellTransport,
  name: string,
  args: Record<string, unknown> = {},
): Promise<boolean> {
  return (await transport.request(name, args)).ok;
}

/** The transport of this page. */
export const pageTransport = createShellTransport({
  bridge: () => (typeof window === 'undefined' ? undefined : window.__QUILLORY_BRIDGE__),
});
