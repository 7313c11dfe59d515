/**
 * The shell's help with the other party's audio on Linux: whether its loopback source exists,
 * creating it when the user asks (never on its own) and removing it again. Failures come back as
 * texts to show, never as exceptions.
 */
import type { ShellAccess } from './micPermission';

export interface LoopbackSource {
  exists: boolean;
  sourceName: string;
  /** The input's label, e.g. "Monitor of Built-in Audio (loopback)". */
  label: string;
}

export type LoopbackOutcome<T> = { ok: true; value: T } | { ok: false; error: string };

const NOT_IN_SHELL = 'Loopback help needs the desktop application.';

function isSource(value: unknown): value is LoopbackSource {
  const v = value as Partial<LoopbackSource> | null;
  return typeof v?.exists === 'boolean' && typeof v.label === 'string';
}

export function createLoopbackHelp(shell: Pick<ShellAccess, 'isDesktop' | 'invoke'>) {
  async function call<T>(
    name: string,
    read: (value: unknown) => T | null,
  ): Promise<LoopbackOutcome<T>> {
    if (!shell.isDesktop()) return { ok: false, error: NOT_IN_SHELL };
    try {
      const value = read(await shell.invoke(name, {}));
      return value === null
        ? { ok: false, error: `${name} gave an unexpected answer` }
        : { ok: true, value };
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
  }
  const source = (value: unknown) => (isSource(value) ? value : null);

  return {
    status: () => call('get_loopback_source', source),
    create: () => call('create_loopback_source', source),
    remove: () =>
      call('remove_loopback_source', (value) => {
        const removed = (value as { removed?: unknown } | null)?.removed;
        return typeof removed === 'boolean' ? removed : null;
      }),
  };
}
