// Idle CPU of the live overlay, printed as figures side by side in one run: the CPU time of every
// process of the application (the shell and its web-engine helpers) over a quiet minute with the
// workspace window alone, then over a quiet minute with the live overlay open (its presence
// reassertion every 500 ms, its clock, its listeners and its listening), as a share of one core.
// Run: npx tsx tests/bench/live_overlay_idle.bench.ts   (needs a built tree; BENCH_SECONDS=60)
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { App, openWithStoredSession } from '../e2e/harness/app';
import { startDisplay } from '../e2e/harness/display';
import { startSoundDevices } from '../e2e/harness/listening';
import { goLive } from '../e2e/harness/workspace';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 60);
const TICKS_PER_SECOND = 100;

/** Parent of each process, read from /proc. */
function processTree(): Map<number, number> {
  const parents = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  return parents;
}

/** User and system CPU ticks of `root` and all its descendants. */
function cpuTicks(root: number): number {
  const parents = processTree();
  const inTree = (pid: number): boolean => {
    for (let at = pid, hops = 0; at > 1 && hops < 64; hops++) {
      if (at === root) return true;
      at = parents.get(at) ?? 0;
    }
    return false;
  };
  let ticks = 0;
  for (const pid of parents.keys()) {
    if (!inTree(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // Gone meanwhile.
    }
  }
  return ticks;
}

/** Share of one core used by the application over `seconds` of quiet. */
async function idleShare(pid: number, seconds: number): Promise<number> {
  const before = cpuTicks(pid);
  const start = performance.now();
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - start) / 1000;
  return (cpuTicks(pid) - before) / TICKS_PER_SECOND / elapsed;
}

const display = await startDisplay();
// Going live needs a microphone.
const { pulse } = await startSoundDevices();
const app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
try {
  const pid = app.process.pid!;
  const main = await app.page('/desktop');
  await openWithStoredSession(main);
  await sleep(5000);
  const workspace = await idleShare(pid, SECONDS);

  await goLive(main, app);
  await sleep(5000);
  const overlay = await idleShare(pid, SECONDS);

  const percent = (share: number) => `${(share * 100).toFixed(2).padStart(6)} % of one core`;
  console.log(`Idle CPU over ${SECONDS} s, all processes of the application (2 cores shared)`);
  console.log(`workspace window alone                ${percent(workspace)}`);
  console.log(`workspace hidden, live overlay open   ${percent(overlay)}`);
  console.log(`overlay's own share (difference)      ${percent(overlay - workspace)}`);
} finally {
  await app.stop();
  await pulse.stop();
  await display.stop();
}
