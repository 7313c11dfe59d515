// Live overlay opening benchmark, printed as figures and as a ratio measured side by side in
// one run: the time from pressing the composer's "Go live" (an instant session; the microphone
// check, the session's configuration, `openLiveOverlayWindows`) to the overlay's
// "velmo-live-overlay-ready" event, against creating a plain window that shows a static page
// (the site's "/logo-icon.svg") until that page has drawn two frames; and the overlay window's
// own opening, from the moment the launch asks for the window (past the permission gate) to the
// ready event, beside that plain window. Before each launch the
// main window is shown again with the composer, as a user starts a session.
// With BENCH_BEFORE=<another build's executable> both executables run the same openings, in
// turns (BENCH_ROUNDS, default 2, each), so that a change is measured against the build before it
// on the same machine minutes apart.
// Run: npx tsx tests/bench/overlay_windows.bench.ts   (needs a built tree; BENCH_RUNS=20)
//
// The plain window is timed from the bench process: the browser reports the new page as soon as
// it exists (target discovery on the debugging connection, no polling, which would keep the
// shell's main thread busy while it creates the window), and the page is then asked for two
// frames, so its figure carries one connection more than the overlay's, which the page itself
// reports.
import { setTimeout as sleep } from 'node:timers/promises';
import { App, EXECUTABLE, openWithStoredSession, waitFor } from '../e2e/harness/app';
import { CdpPage, listTargets, type TargetInfo } from '../e2e/harness/cdp';
import { startDisplay } from '../e2e/harness/display';
import { startSoundDevices } from '../e2e/harness/listening';
import { goLive } from '../e2e/harness/workspace';
import { loadAverage } from './processCpu';

const RUNS = Number(process.env.BENCH_RUNS ?? 20);
const BEFORE = process.env.BENCH_BEFORE;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 2);

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}
const median = (values: number[]) => quantile(values, 0.5);

interface Opening {
  /** "Go live" pressed → the overlay's ready event. */
  goLive: number;
  /** The overlay window asked for (after the permission gate) → the ready event. */
  window: number;
}

/** Goes live from a shown main window and answers the milliseconds until the ready event. */
async function openOverlay(app: App, main: CdpPage): Promise<Opening> {
  await main.invoke('window.close', { label: 'overlay' });
  await main.invoke('window.show', { label: 'main' });
  const { overlay, readyMs } = await goLive(main, app);
  const askedMs = await main.eval<number>(
    `performance.getEntriesByName('quillory:overlay-create').at(-1).startTime - window.__goLivePressed`,
  );
  overlay.close();
  return { goLive: readyMs, window: readyMs - askedMs };
}

/** The browser's debugging connection, reporting each page target as it appears or navigates. */
async function watchTargets(port: number) {
  const version = (await (await fetch(`http://127.0.0.1:${port}/json/version`)).json()) as {
    webSocketDebuggerUrl: string;
  };
  const browser = await CdpPage.connect({
    id: 'browser',
    type: 'browser',
    url: '',
    title: '',
    webSocketDebuggerUrl: version.webSocketDebuggerUrl,
  });
  let waiter: { suffix: string; resolve: (target: TargetInfo) => void } | null = null;
  const seen = (params: unknown) => {
    const { targetInfo } = params as {
      targetInfo: { targetId: string; type: string; url: string };
    };
    if (!waiter || targetInfo.type !== 'page' || !targetInfo.url.endsWith(waiter.suffix)) return;
    waiter.resolve({
      id: targetInfo.targetId,
      type: targetInfo.type,
      url: targetInfo.url,
      title: '',
      webSocketDebuggerUrl: `ws://127.0.0.1:${port}/devtools/page/${targetInfo.targetId}`,
    });
    waiter = null;
  };
  browser.on('Target.targetCreated', seen);
  browser.on('Target.targetInfoChanged', seen);
  await browser.send('Target.setDiscoverTargets', { discover: true });
  return {
    /** The next page target whose URL ends with `suffix`; rejects after `timeoutMs`. */
    next(suffix: string, timeoutMs = 20000): Promise<TargetInfo> {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiter = null;
          reject(new Error(`no page on ${suffix} within ${timeoutMs} ms`));
        }, timeoutMs);
        waiter = {
          suffix,
          resolve: (target) => {
            clearTimeout(timer);
            resolve(target);
          },
        };
      });
    },
    close: () => browser.close(),
  };
}
type TargetWatch = Awaited<ReturnType<typeof watchTargets>>;

/** Creates a plain window on a static page and answers the milliseconds to its second frame. */
async function openPlain(
  app: App,
  main: CdpPage,
  targets: TargetWatch,
  label: string,
): Promise<number> {
  const appeared = targets.next('/logo-icon.svg');
  const start = performance.now();
  await main.eval(
    `window.__QUILLORY_BRIDGE__.invoke('window.create', { options: { label: ${JSON.stringify(label)}, url: '/logo-icon.svg', title: 'Plain', width: 1040, height: 560, focus: false } })`,
  );
  const page = await CdpPage.connect(await appeared);
  try {
    // The first document of a new page may still be replaced by the loading one: asked again then.
    await waitFor(
      'two frames of the plain page',
      () =>
        page.eval<boolean>(`new Promise((resolve) => {
          const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
          if (document.readyState === 'complete' && location.pathname === '/logo-icon.svg') frames();
          else addEventListener('load', frames, { once: true });
        })`),
      20000,
      5,
    );
  } finally {
    page.close();
  }
  const elapsed = performance.now() - start;
  await main.invoke('window.close', { label });
  await waitFor(
    'the plain window to close',
    async () => !(await listTargets(app.debugPort)).some((t) => t.url.endsWith('/logo-icon.svg')),
  );
  return elapsed;
}

interface Openings {
  overlay: number[];
  overlayWindow: number[];
  plain: number[];
}

/** One application from `executable`: `RUNS` openings of the overlay and of a plain window. */
async function measure(executable: string): Promise<Openings> {
  const display = await startDisplay();
  // Going live needs a microphone.
  const { pulse } = await startSoundDevices();
  const app = await App.launch(display, { env: { PULSE_SERVER: pulse.server }, executable });
  try {
    const page = await app.page('/desktop');
    await openWithStoredSession(page);
    const targets = await watchTargets(app.debugPort);
    // One of each first, not counted: the engine's caches warm up.
    await openOverlay(app, page);
    await openPlain(app, page, targets, 'bench-plain-warm');
    const openings: Openings = { overlay: [], overlayWindow: [], plain: [] };
    for (let i = 0; i < RUNS; i++) {
      // Alternated, so both see the same machine load; each opening replaces the last overlay.
      const opening = await openOverlay(app, page);
      openings.overlay.push(opening.goLive);
      openings.overlayWindow.push(opening.window);
      await sleep(300);
      openings.plain.push(await openPlain(app, page, targets, `bench-plain-${i}`));
      await sleep(300);
    }
    targets.close();
    return openings;
  } finally {
    await app.stop();
    await pulse.stop();
    await display.stop();
  }
}

function print(title: string, { overlay, overlayWindow, plain }: Openings): void {
  const row = (name: string, values: number[]) =>
    `  ${name.padEnd(40)} p10 ${quantile(values, 0.1).toFixed(0).padStart(4)} ms   median ${median(values).toFixed(0).padStart(4)} ms   p90 ${quantile(values, 0.9).toFixed(0).padStart(4)} ms`;
  console.log(`${title}: live overlay opening, ${RUNS} openings each (2 cores shared)`);
  console.log(row('Go live pressed → ready event', overlay));
  console.log(row('overlay window asked for → ready event', overlayWindow));
  console.log(row('plain window, static page → 2 frames', plain));
  console.log(
    `  ratio (overlay window / plain window)   ${(median(overlayWindow) / median(plain)).toFixed(2)}`,
  );
  console.log(`  load average ${loadAverage()}`);
}

if (BEFORE) {
  for (let round = 1; round <= ROUNDS; round++) {
    print(`round ${round}, before (${BEFORE})`, await measure(BEFORE));
    print(`round ${round}, this build`, await measure(EXECUTABLE));
  }
} else {
  print('this build', await measure(EXECUTABLE));
}
