// Closes a socket that has sent nothing for a while. Silence is measured from the last message
// actually received, and never across a stop of this process: after a pause (a suspended
// machine, a debugger, SIGSTOP) the clients' messages are still waiting unread in the socket, so
// a check that finds the process itself was stopped starts counting afresh instead of closing.
const PAUSE_TOLERANCE_MS = 1000;

export class IdleTimer {
  private lastReceived = Date.now();
  private due = 0;
  private timer: NodeJS.Timeout | null = null;

  constructor(
    private readonly timeoutMs: () => number,
    private readonly onIdle: () => void,
  ) {
    this.arm(timeoutMs());
  }

  /** A message arrived. */
  touch(): void {
    this.lastReceived = Date.now();
  }

  stop(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private arm(delayMs: number): void {
    this.due = Date.now() + delayMs;
    this.timer = setTimeout(() => this.check(), delayMs);
    this.timer.unref();
  }

  private check(): void {
    if (Date.now() - this.due > PAUSE_TOLERANCE_MS) {
      this.lastReceived = Date.now();
      return this.arm(this.timeoutMs());
    }
    // messages that arrived with this timer are read later in this turn of the loop: decide after
    // them, in the next turn
    setTimeout(() => {
      if (!this.timer) return;
      const silent = Date.now() - this.lastReceived;
      if (silent >= this.timeoutMs()) {
        this.timer = null;
        this.onIdle();
      } else this.arm(this.timeoutMs() - silent);
    }, 0).unref();
  }
}
