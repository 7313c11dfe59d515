/** A WebSocket stand-in for unit tests: records what is sent, lets the test play the peer. */
export class FakeSocket extends EventTarget {
  static instances: FakeSocket[] = [];
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;

  readyState = 0;
  binaryType = 'blob';
  bufferedAmount = 0;
  sent: unknown[] = [];
  closedWith: { code?: number; reason?: string } | null = null;

  constructor(
    readonly url: string,
    readonly protocols?: string | string[],
  ) {
    super();
    FakeSocket.instances.push(this);
  }

  send(data: unknown): void {
    if (this.readyState !== 1) throw new Error('send while not open');
    this.sent.push(data);
  }

  /** Closed by the client: the close event follows at once. */
  close(code?: number, reason?: string): void {
    if (this.readyState >= 2) return;
    this.closedWith = { code, reason };
    this.peerClose(code ?? 1005, reason ?? '');
  }

  // ---- the peer's side

  accept(): void {
    this.readyState = 1;
    this.dispatchEvent(new Event('open'));
  }

  fail(): void {
    this.dispatchEvent(new Event('error'));
    this.peerClose(1006, '');
  }

  message(data: unknown): void {
    this.dispatchEvent(
      new MessageEvent('message', {
        data:
          typeof data === 'object' && !(data instanceof ArrayBuffer) ? JSON.stringify(data) : data,
      }),
    );
  }

  peerClose(code: number, reason = ''): void {
    this.readyState = 3;
    this.dispatchEvent(
      Object.assign(new Event('close'), { code, reason, wasClean: code !== 1006 }),
    );
  }

  /** Text messages the client sent, decoded. */
  textSent(): unknown[] {
    return this.sent.filter((d) => typeof d === 'string').map((d) => JSON.parse(d as string));
  }

  static last(): FakeSocket {
    const socket = FakeSocket.instances[FakeSocket.instances.length - 1];
    if (!socket) throw new Error('no socket was opened');
    return socket;
  }
}
