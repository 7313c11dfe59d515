// A virtual X display for one test file, with a window manager so that focus, stacking and
// window states behave as on a desktop.
import { spawn, type ChildProcess } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

export interface Display {
  name: string;
  width: number;
  height: number;
  stop(): Promise<void>;
}

async function waitForOutput(child: ChildProcess, stream: 'stdout' | 'stderr'): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = '';
    child[stream]!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    child.once('exit', (code) => reject(new Error(`exited with ${code} before it was ready`)));
  });
}

function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
    setTimeout(() => child.kill('SIGKILL'), 3000).unref();
  });
}

type DisplayOptions = { width?: number; height?: number; windowManager?: boolean };

/**
 * A virtual display with a window manager. One whose window manager does not come up is replaced
 * once (seen rarely, right after another display stopped); the error of the second attempt says
 * what the window manager and the display reported.
 */
export async function startDisplay(options: DisplayOptions = {}): Promise<Display> {
  try {
    return await startDisplayOnce(options);
  } catch (error) {
    console.warn(`[display] ${(error as Error).message}; starting another display`);
    return startDisplayOnce(options);
  }
}

async function startDisplayOnce(options: DisplayOptions): Promise<Display> {
  const width = options.width ?? 1440;
  const height = options.height ?? 900;
  // -displayfd picks a free display number and reports it.
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-ac'],
    { stdio: ['ignore', 'pipe', 'ignore'] },
  );
  let wm: ChildProcess | undefined;
  let name: string;
  try {
    name = `:${await waitForOutput(xvfb, 'stdout')}`;
    if (options.windowManager ?? true) {
      wm = spawn('openbox', ['--sm-disable'], {
        env: { ...process.env, DISPLAY: name },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let said = '';
      wm.stderr!.on('data', (chunk: Buffer) => (said = (said + chunk.toString()).slice(-500)));
      await waitForWindowManager(name, () => {
        const ended = wm!.exitCode ?? wm!.signalCode;
        return `${ended === null ? 'running' : `ended (${ended})`}, said ${JSON.stringify(said)}`;
      });
    }
  } catch (error) {
    // A display that did not come up whole is not left running behind the failure.
    if (wm) await stopProcess(wm);
    await stopProcess(xvfb);
    throw error;
  }
  return {
    name,
    width,
    height,
    async stop() {
      if (wm) await stopProcess(wm);
      await stopProcess(xvfb);
    },
  };
}

async function waitForWindowManager(display: string, wmState: () => string): Promise<void> {
  const { execFileSync } = await import('node:child_process');
  // By the clock, not by tries: on a loaded machine each try itself takes long.
  const deadline = Date.now() + 15000;
  let lastError = '';
  while (Date.now() < deadline) {
    try {
      const out = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], {
        env: { ...process.env, DISPLAY: display },
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      if (out.includes('window id')) return;
      lastError = out.trim();
    } catch (error) {
      lastError = String((error as { stderr?: string }).stderr ?? error).trim();
    }
    await sleep(50);
  }
  throw new Error(
    `the window manager did not start on ${display} within 15 s: window manager ${wmState()}; ` +
      `xprop: ${lastError.slice(0, 300)}`,
  );
}

/**
 * A keyboard on the display: one xdotool process that reads its commands from its input, so that a
 * key press costs a write instead of starting a process (which takes tens of milliseconds and
 * would count as the application's time in a latency measure).
 */
export function startKeyboard(display: Display): {
  /** Presses a chord; xdotool waits `delayMs` (default 12) between the chord's key events. */
  press(chord: string, options?: { delayMs?: number }): void;
  stop(): void;
} {
  const child = spawn('xdotool', ['-'], {
    env: { ...process.env, DISPLAY: display.name },
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  return {
    press: (chord, { delayMs } = {}) =>
      void child.stdin!.write(
        `key ${delayMs === undefined ? '' : `--delay ${delayMs} `}${chord}\n`,
      ),
    stop: () => child.stdin!.end(),
  };
}

export { stopProcess };
