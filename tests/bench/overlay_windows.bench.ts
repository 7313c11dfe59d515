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
// The plain window is timed from the bench process: the new page is found by polling the remote
// debugging endpoint every 5 ms and then asked for two frames, so its figure carries that
// polling and one connection more than the overlay's, which the page itself reports.
import { setTimeout as sleep } from 'node:timers/promises';
import { App, EXECUTABLE, openWithStoredSession, waitFor } from '../e2e/harness/app';
import { CdpPage, listTargets } from '../e2e/harness/cdp';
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

/** Creates a plain window on a static page and answers the milliseconds to its second frame. */
async function openPlain(app: App, main: CdpPage, label: string): Promise<number> {
  const start = performance.now();
  await main.eval(
    `window.__QUILLORY_BRIDGE__.invoke('window.create', { options: { label: ${JSON.stringify(label)}, url: '/logo-icon.svg', title: 'Plain', width: 1040, height: 560, focus: false } })`,
  );
  const target = await waitFor(
    'the plain page',
    async () => (await listTargets(app.debugPort)).find((t) => t.url.endsWith('/logo-icon.svg')),
    20000,
    5,
  );
  const page = await CdpPage.connect(target);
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
    // One of each first, not counted: the engine's caches warm up.
    await openOverlay(app, page);
    await openPlain(app, page, 'bench-plain-warm');
    const openings: Openings = { overlay: [], overlayWindow: [], plain: [] };
    for (let i = 0; i < RUNS; i++) {
      // Alternated, so both see the same machine load; each opening replaces the last overlay.
      const opening = await openOverlay(app, page);
      openings.overlay.push(opening.goLive);
      openings.overlayWindow.push(opening.window);
      await sleep(300);
      openings.plain.push(await openPlain(app, page, `bench-plain-${i}`));
      await sleep(300);
    }
    return openings;
  } finally {
    await app.stop();
    await pulse.stop();
    await display.stop();
  }
}

function print(title: string, { overlay, overlayWindow, plain }: Openings): void {
  const row = (name: string, values: number[]) =>
    `  ${name.padEnd(40)} median ${median(values).toFixed(0).padStart(5)} ms   p90 ${quantile(values, 0.9).toFixed(0).padStart(5)} ms`;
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
