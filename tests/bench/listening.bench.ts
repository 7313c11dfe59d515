// Listening benchmark: the CPU the application uses while it listens to both speakers (capture,
// conversion to 16 kHz frames, sending on two sockets) against the same application idle, with
// the live overlay open in both. The phases alternate in one run, and speech plays to both
// virtual devices throughout, so the two differ only in whether the application listens.
// "Idle" holds capture back the way a rate limit does (the hold in the overlay's session storage).
// Run: npx tsx tests/bench/listening.bench.ts   (needs a built tree; ~3 minutes)
import { readdirSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { App, waitFor } from '../e2e/harness/app';
import { startDisplay } from '../e2e/harness/display';
import {
  INTERVIEWER,
  ListeningOverlay,
  MIC_FEED,
  startSoundDevices,
} from '../e2e/harness/listening';
import { speechFile } from '../e2e/harness/pulse';
import { LocalServices } from '../e2e/harness/services';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const WINDOW_MS = Number(process.env.BENCH_WINDOW_MS ?? 15000);
const HOLD_KEY = 'quillory.dg.rateLimitUntil';
const TICKS_PER_SECOND = 100;

/** CPU seconds (user + system) of a process and everything it started, from /proc. */
function treeCpuSeconds(root: number): number {
  const parents = new Map<number, number>();
  const ticks = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const fields = readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1]!.split(' ');
      parents.set(Number(name), Number(fields[1]));
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid: number): boolean => {
    for (let p: number | undefined = pid; p && p > 1; p = parents.get(p))
      if (p === root) return true;
    return false;
  };
  let total = 0;
  for (const [pid, t] of ticks) if (inTree(pid)) total += t;
  return total / TICKS_PER_SECOND;
}

/** Share of one core the tree used over the next `ms`. */
async function corePercent(pid: number, ms: number): Promise<number> {
  const cpu = treeCpuSeconds(pid);
  const started = performance.now();
  await sleep(ms);
  return ((treeCpuSeconds(pid) - cpu) / ((performance.now() - started) / 1000)) * 100;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const folder = mkdtempSync(join(tmpdir(), 'quillory-bench-listening-'));
const { pulse } = await startSoundDevices();
const services = await LocalServices.start('scripted');
const display = await startDisplay();
const app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
let playing = true;
try {
  const main = await app.page('/desktop');
  await main.invoke('create_loopback_source');
  const overlay = await ListeningOverlay.open(app, main, display);
  await overlay.signIn(await services.signIn());

  const talk = speechFile(
    folder,
    'talk',
    'so the service reads the queue, writes the ledger, and answers within a few milliseconds',
    'espeak',
  );
  const loop = async (sink: string) => {
    while (playing) await pulse.play(sink, talk);
  };
  void loop(INTERVIEWER);
  void loop(MIC_FEED);

  const listening = async (on: boolean) => {
    await overlay.page.eval(
      on
        ? `sessionStorage.removeItem(${JSON.stringify(HOLD_KEY)})`
        : `sessionStorage.setItem(${JSON.stringify(HOLD_KEY)}, String(Date.now() + 290000))`,
    );
    await overlay.reload();
    if (on) {
      await waitFor(
        'both speakers streaming',
        async () => (await services.admin<{ speechStreams: number }>('state')).speechStreams === 2,
        30000,
        200,
      );
    }
    await sleep(3000); // the page settles after its reload
  };

  const idle: number[] = [];
  const busy: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    await listening(false);
    idle.push(await corePercent(app.process.pid!, WINDOW_MS));
    await listening(true);
    busy.push(await corePercent(app.process.pid!, WINDOW_MS));
    console.log(
      `round ${round + 1}: idle ${idle.at(-1)!.toFixed(2)} %, listening ${busy.at(-1)!.toFixed(2)} % of one core`,
    );
  }
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`load average ${load}; ${ROUNDS} rounds of ${WINDOW_MS / 1000} s per phase`);
  console.log(
    `median: idle ${median(idle).toFixed(2)} %, listening ${median(busy).toFixed(2)} %, ` +
      `listening costs ${median(busy.map((b, i) => b - idle[i]!)).toFixed(2)} % of one core ` +
      "(median of the rounds' differences; target ≤ 3 %)",
  );
} finally {
  playing = false;
  await app.stop();
  await display.stop();
  await services.stop();
  await pulse.stop();
  rmSync(folder, { recursive: true, force: true });
}
