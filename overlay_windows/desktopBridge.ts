/**
 * The one module that talks to the native shell through `window.__QUILLORY_BRIDGE__`.
 * Every operation is a no-op with a neutral result outside the shell, and none ever rejects.
 */

export type EventHandler = (event: { payload: unknown }) => void;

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

/** True inside the native shell. */
export function isDesktop(): boolean {
  return bridge() !== undefined;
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

export type ResizeEdge = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

/** Starts a native resize drag of the current window from an edge. */
export async function resize(edge: ResizeEdge): Promise<void> {
  await invokeOr('window.start_resize_dragging', { edge }, null);
}
