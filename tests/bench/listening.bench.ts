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

/** What a process of the application is: the shell, or the web engine's process type. */
function role(pid: number): string {
  try {
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    const type = args.find((a) => a.startsWith('--type='))?.slice('--type='.length);
    const utility = args.find((a) => a.startsWith('--utility-sub-type='))?.split('=')[1];
    // Renderers are forked from the zygote and keep its command line.
    if (type === 'zygote') return 'renderers (zygote)';
    return type ? (utility ?? type) : 'shell';
  } catch {
    return 'gone';
  }
}

/** CPU seconds (user + system) of a process and everything it started, by role, from /proc. */
function treeCpuSeconds(root: number): Map<string, number> {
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
  const byRole = new Map<string, number>();
  for (const [pid, t] of ticks) {
    if (!inTree(pid)) continue;
    const name = role(pid);
    byRole.set(name, (byRole.get(name) ?? 0) + t / TICKS_PER_SECOND);
  }
  return byRole;
}

const sum = (m: Map<string, number>) => [...m.values()].reduce((a, b) => a + b, 0);

/** Share of one core the tree used over the next `ms`, in all and by role. */
async function corePercent(
  pid: number,
  ms: number,
): Promise<{ total: number; byRole: Map<string, number> }> {
  const before = treeCpuSeconds(pid);
  const started = performance.now();
  await sleep(ms);
  const after = treeCpuSeconds(pid);
  const seconds = (performance.now() - started) / 1000;
  const byRole = new Map<string, number>();
  for (const [name, cpu] of after)
    byRole.set(name, ((cpu - (before.get(name) ?? 0)) / seconds) * 100);
  return { total: ((sum(after) - sum(before)) / seconds) * 100, byRole };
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
  const session = await services.signInSession();
  const overlay = await ListeningOverlay.open(app, main, display, session);
  await overlay.signIn(session.access_token);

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
  const shown = (m: Map<string, number>) =>
    [...m].map(([name, percent]) => `${name} ${percent.toFixed(1)}`).join(', ');
  for (let round = 0; round < ROUNDS; round++) {
    await listening(false);
    const quiet = await corePercent(app.process.pid!, WINDOW_MS);
    idle.push(quiet.total);
    await listening(true);
    const heard = await corePercent(app.process.pid!, WINDOW_MS);
    busy.push(heard.total);
    console.log(
      `round ${round + 1}: idle ${quiet.total.toFixed(2)} %, listening ${heard.total.toFixed(2)} % of one core`,
    );
    console.log(`  idle by process: ${shown(quiet.byRole)}`);
    console.log(`  listening by process: ${shown(heard.byRole)}`);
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
