// Shell benchmarks, printed as figures and as ratios measured side by side in one run:
//  - bridge round trip of a command answering null, from a page (10,000 calls);
//  - launch to first paint of "/desktop", and idle memory of all the application's processes,
//    each against a minimal Qt WebEngine window showing a static page.
// Run: npx tsx tests/bench/shell.bench.ts   (needs a built tree: ./test.sh or ./run.sh first)
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { App, EXECUTABLE, ROOT, freePort, waitFor } from '../e2e/harness/app';
import { CdpPage, listTargets } from '../e2e/harness/cdp';
import { startDisplay, stopProcess, type Display } from '../e2e/harness/display';

const MINIMAL = join(ROOT, 'build/bench/minimal_webengine');
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}
const median = (values: number[]) => quantile(values, 0.5);

/** Proportional set size of a process and all its descendants, in MiB. */
function treePssMiB(pid: number): number {
  const children = (p: number): number[] => {
    try {
      return execFileSync('pgrep', ['-P', String(p)], { encoding: 'utf8' })
        .split('\n')
        .filter(Boolean)
        .map(Number);
    } catch {
      return [];
    }
  };
  const all: number[] = [];
  const walk = (p: number) => {
    all.push(p);
    children(p).forEach(walk);
  };
  walk(pid);
  let kib = 0;
  for (const p of all) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return kib / 1024;
}

interface LaunchFigures {
  firstPaintMs: number;
  idleMiB: number;
}

async function launchAndMeasure(display: Display, executable: string): Promise<LaunchFigures> {
  const home = mkdtempSync(join(tmpdir(), 'quillory-bench-'));
  mkdirSync(join(home, 'runtime'), { mode: 0o700 });
  const port = await freePort();
  const started = Date.now();
  const child: ChildProcess = spawn(executable, [], {
    env: {
      ...process.env,
      DISPLAY: display.name,
      HOME: home,
      XDG_RUNTIME_DIR: join(home, 'runtime'),
      XDG_STATE_HOME: join(home, 'state'),
      XDG_DATA_HOME: join(home, 'data'),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      // As root the web engine's sandbox cannot start; the application turns it off itself.
      QTWEBENGINE_DISABLE_SANDBOX: '1',
    },
    stdio: 'ignore',
  });
  try {
    const target = await waitFor('a page', async () => (await listTargets(port))[0], 30000, 20);
    const page = await CdpPage.connect(target);
    const paintEpoch = await waitFor(
      'first paint',
      () =>
        page.eval<number | null>(`(() => {
          const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-paint');
          return paint ? performance.timeOrigin + paint.startTime : null;
        })()`),
      30000,
      20,
    );
    page.close();
    await sleep(5000); // idle
    return { firstPaintMs: paintEpoch - started, idleMiB: treePssMiB(child.pid!) };
  } finally {
    await stopProcess(child);
    rmSync(home, { recursive: true, force: true });
  }
}

async function bridgeRoundTrip(display: Display): Promise<number[]> {
  const app = await App.launch(display);
  try {
    const page = await app.page('/desktop');
    return await page.eval<number[]>(`(async () => {
      const bridge = window.__QUILLORY_BRIDGE__;
      for (let i = 0; i < 200; i++) await bridge.invoke('stop_system_audio_capture', {});
      const times = [];
      for (let i = 0; i < 10000; i++) {
        const t = performance.now();
        await bridge.invoke('stop_system_audio_capture', {});
        times.push(performance.now() - t);
      }
      return times;
    })()`);
  } finally {
    await app.stop();
  }
}

const display = await startDisplay({ windowManager: false });
try {
  const rt = await bridgeRoundTrip(display);
  console.log(
    `bridge round trip (10000 calls): median ${median(rt).toFixed(3)} ms, p99 ${quantile(rt, 0.99).toFixed(3)} ms`,
  );

  const app: LaunchFigures[] = [];
  const minimal: LaunchFigures[] = [];
  for (let i = 0; i < RUNS; i++) {
    // Alternate so that both see the same machine conditions.
    minimal.push(await launchAndMeasure(display, MINIMAL));
    app.push(await launchAndMeasure(display, EXECUTABLE));
  }
  const paintApp = median(app.map((f) => f.firstPaintMs));
  const paintMin = median(minimal.map((f) => f.firstPaintMs));
  const memApp = median(app.map((f) => f.idleMiB));
  const memMin = median(minimal.map((f) => f.idleMiB));
  console.log(
    `launch to first paint (median of ${RUNS}): application ${paintApp.toFixed(0)} ms, minimal window ${paintMin.toFixed(0)} ms, ratio ${(paintApp / paintMin).toFixed(2)}`,
  );
  console.log(
    `idle memory, all processes, PSS (median of ${RUNS}): application ${memApp.toFixed(1)} MiB, minimal window ${memMin.toFixed(1)} MiB, ratio ${(memApp / memMin).toFixed(2)}`,
  );
} finally {
  await display.stop();
}
