// Native command benchmarks on the real executable under a 2880 × 1800 virtual screen, printed
// as figures and as ratios to a command that answers null, measured side by side in one run:
//  - round trip of prepare_overlay_window and set_macos_dock_visible (1000 calls each, from a
//    page, every call repeating the same state as the overlay does twice a second);
//  - round trip of capture_screenshot (capture, scale to 1280 × 800, JPEG, data URL).
// Run: npx tsx tests/bench/native_commands.bench.ts   (needs a built tree)
import { App } from '../e2e/harness/app';
import { startDisplay } from '../e2e/harness/display';

const CALLS = Number(process.env.BENCH_CALLS ?? 1000);
const SHOTS = Number(process.env.BENCH_SHOTS ?? 40);

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}

const display = await startDisplay({ width: 2880, height: 1800 });
const app = await App.launch(display);
try {
  const main = await app.page('/desktop');
  await main.eval(`new Promise(async (resolve) => {
    const bridge = window.__QUILLORY_BRIDGE__;
    await bridge.listen('quillory://created', resolve);
    await bridge.invoke('window.create', { options: { label: 'overlay', url: '/desktop?overlay=overlay',
      width: 380, height: 120, transparent: true, decorations: false, focus: false } });
  })`);
  const overlay = await app.page('/desktop?overlay=overlay');

  /** Milliseconds per call, timed in the page around each awaited invoke. */
  const time = (name: string, args: unknown, count: number) =>
    overlay.eval<number[]>(`(async () => {
      const bridge = window.__QUILLORY_BRIDGE__;
      const times = [];
      for (let i = 0; i < ${count}; i++) {
        const start = performance.now();
        await bridge.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)});
        times.push(performance.now() - start);
      }
      return times;
    })()`);

  // Warm up, and put the window in the state the repeats keep.
  await time('prepare_overlay_window', { stealth: true, topmost: true }, 20);
  await time('set_macos_dock_visible', { visible: false }, 20);
  await time('capture_screenshot', {}, 3);

  const rows: [string, number[]][] = [];
  // Interleaved in rounds so that a noisy neighbour hits all of them alike.
  const rounds = 5;
  const collected = new Map<string, number[]>();
  const cases: [string, string, unknown][] = [
    ['null command (stop_system_audio_capture)', 'stop_system_audio_capture', {}],
    ['prepare_overlay_window', 'prepare_overlay_window', { stealth: true, topmost: true }],
    ['set_macos_dock_visible', 'set_macos_dock_visible', { visible: false }],
  ];
  for (let round = 0; round < rounds; round++) {
    for (const [label, name, args] of cases) {
      const times = await time(name, args, Math.ceil(CALLS / rounds));
      collected.set(label, [...(collected.get(label) ?? []), ...times]);
    }
  }
  for (const [label] of cases) rows.push([label, collected.get(label)!]);
  rows.push([
    'capture_screenshot (2880 × 1800 → 1280 × 800)',
    await time('capture_screenshot', {}, SHOTS),
  ]);

  const baseline = quantile(rows[0]![1], 0.5);
  console.log(`native commands, ${CALLS} calls each (${SHOTS} screenshots), ms per round trip`);
  for (const [label, times] of rows) {
    const median = quantile(times, 0.5);
    console.log(
      `${label.padEnd(48)} median ${median.toFixed(3).padStart(8)}  p90 ${quantile(times, 0.9)
        .toFixed(3)
        .padStart(8)}  × null ${(median / baseline).toFixed(2)}`,
    );
  }
} finally {
  await app.stop();
  await display.stop();
}
