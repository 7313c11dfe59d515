// A small Chrome DevTools Protocol client: enough to evaluate script in a page of the shell.
import WebSocket from 'ws';

export interface TargetInfo {
  id: string;
  type: string;
  url: string;
  title: string;
  webSocketDebuggerUrl: string;
}

export async function listTargets(port: number): Promise<TargetInfo[]> {
  const response = await fetch(`http://127.0.0.1:${port}/json/list`);
  return ((await response.json()) as TargetInfo[]).filter((t) => t.type === 'page');
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export class CdpPage {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Array<(params: unknown) => void>>();

  private constructor(
    private readonly socket: WebSocket,
    readonly target: TargetInfo,
  ) {
    socket.on('message', (data) => {
      const message = JSON.parse(String(data)) as {
        id?: number;
        method?: string;
        params?: unknown;
        result?: unknown;
        error?: { message: string };
      };
      if (message.id === undefined) {
        for (const listener of this.listeners.get(message.method ?? '') ?? []) {
          listener(message.params);
        }
        return;
      }
      const call = this.pending.get(message.id);
      if (!call) return;
      this.pending.delete(message.id);
      if (message.error) call.reject(new Error(message.error.message));
      else call.resolve(message.result);
    });
    socket.on('close', () => {
      for (const call of this.pending.values()) call.reject(new Error('page connection closed'));
      this.pending.clear();
    });
  }

  static async connect(target: TargetInfo): Promise<CdpPage> {
    const socket = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise<void>((resolve, reject) => {
      socket.once('open', () => resolve());
      socket.once('error', reject);
    });
    return new CdpPage(socket, target);
  }

  send(method: string, params: Record<string, unknown> = {}): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  /** Calls `listener` with the parameters of every event `method` the page sends. */
  on(method: string, listener: (params: unknown) => void): void {
    this.listeners.set(method, [...(this.listeners.get(method) ?? []), listener]);
  }

  /** Evaluates an expression (awaiting a promise) and returns its JSON value. */
  async eval<T = unknown>(expression: string): Promise<T> {
    const result = (await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    })) as {
      result: { value?: unknown };
      exceptionDetails?: { text: string; exception?: { description?: string } };
    };
    if (result.exceptionDetails) {
      const { text, exception } = result.exceptionDetails;
      throw new Error(`page threw: ${exception?.description ?? text}`);
    }
    return result.result.value as T;
  }

  /** Calls the bridge and answers {ok, value} or {ok: false, error} instead of throwing. */
  invoke(name: string, args: Record<string, unknown> = {}): Promise<BridgeOutcome> {
    return this.eval<BridgeOutcome>(
      `window.__QUILLORY_BRIDGE__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)})` +
        `.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))`,
    );
  }

  close(): void {
    this.socket.close();
  }
}

export type BridgeOutcome = { ok: true; value: unknown } | { ok: false; error: unknown };
