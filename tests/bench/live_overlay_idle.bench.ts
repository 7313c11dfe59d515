// Idle CPU of the live overlay, printed as figures side by side in one run: the CPU time of every
// process of the application (the shell and its web-engine helpers) over a quiet minute on the
// sign-in screen, then with the workspace window alone, then with the live overlay open (its
// presence reassertion every 500 ms, its clock, its listeners and its listening), as a share of
// one core, by process. Without the local services the listening keeps trying to connect, so the
// overlay is then reloaded with listening held back (the microphone refused: "No audio"), which
// leaves the overlay's own idle cost: the reassertion, the clock and the listeners. A last phase
// holds back its 500 ms timers as well, which shows what the presence reassertion costs.
// With BENCH_BEFORE=<another build's executable> both executables run the same phases, alternating,
// so that a change is measured against the build before it on the same machine minutes apart.
// Run: npx tsx tests/bench/live_overlay_idle.bench.ts   (needs a built tree; BENCH_SECONDS=60,
// BENCH_ROUNDS=1)
import { setTimeout as sleep } from 'node:timers/promises';
import { App, EXECUTABLE, openWithStoredSession, waitFor } from '../e2e/harness/app';
import { startDisplay } from '../e2e/harness/display';
import { startSoundDevices } from '../e2e/harness/listening';
import { goLive } from '../e2e/harness/workspace';
import { byRole, corePercent, loadAverage } from './processCpu';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 60);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 1);
const BEFORE = process.env.BENCH_BEFORE;

interface Share {
  total: number;
  byRole: Map<string, number>;
  load: string;
}

/** Percent of one core used by the application over `seconds` of quiet, in all and by role. */
async function idleShare(pid: number, seconds: number): Promise<Share> {
  const { total, byThread } = await corePercent(pid, seconds * 1000);
  return { total, byRole: byRole(byThread), load: loadAverage() };
}

/** Refuses the microphone, so that the overlay does not listen (nor try to, again and again). */
const HOLD_BACK_LISTENING = `{
  const refuse = () => Promise.reject(new DOMException('held back by the benchmark', 'NotAllowedError'));
  Object.defineProperty(navigator.mediaDevices, 'getUserMedia', { value: refuse });
}`;

/** Drops every 500 ms interval the page starts: the overlay's presence reassertion. */
const HOLD_BACK_REASSERTION = `{
  const start = window.setInterval.bind(window);
  window.setInterval = (run, ms, ...rest) => (ms === 500 ? 0 : start(run, ms, ...rest));
}`;

type Phases = {
  signIn: Share;
  workspace: Share;
  overlay: Share;
  withoutListening: Share;
  withoutReassertion: Share;
};

async function measure(executable: string): Promise<Phases> {
  const display = await startDisplay();
  // Going live needs a microphone.
  const { pulse } = await startSoundDevices();
  const app = await App.launch(display, { env: { PULSE_SERVER: pulse.server }, executable });
  try {
    const pid = app.process.pid!;
    const main = await app.page('/desktop');
    await waitFor('the sign-in screen', () =>
      main.eval<boolean>(`!!document.querySelector('[data-testid="sign-in-screen"]')`),
    );
    await sleep(5000);
    const signIn = await idleShare(pid, SECONDS);

    await openWithStoredSession(main);
    await sleep(5000);
    const workspace = await idleShare(pid, SECONDS);

    const { overlay: page } = await goLive(main, app);
    await sleep(5000);
    const overlay = await idleShare(pid, SECONDS);

    await page.send('Page.enable');
    const reload = async (holdBack: string) => {
      await page.send('Page.addScriptToEvaluateOnNewDocument', { source: holdBack });
      await page.send('Page.reload', {});
      await waitFor('the reloaded overlay', () =>
        page.eval<boolean>(`!!document.querySelector('[data-overlay-root]')`),
      );
      await sleep(5000);
    };
    await reload(HOLD_BACK_LISTENING);
    await waitFor('the overlay saying that it hears nothing', () =>
      page.eval<boolean>(`!!document.querySelector('[data-testid="overlay-no-audio"]')`),
    );
    const withoutListening = await idleShare(pid, SECONDS);
    await reload(HOLD_BACK_REASSERTION);
    const withoutReassertion = await idleShare(pid, SECONDS);
    return { signIn, workspace, overlay, withoutListening, withoutReassertion };
  } finally {
    await app.stop();
    await pulse.stop();
    await display.stop();
  }
}

const percent = (value: number) => `${value.toFixed(2).padStart(6)} %`;
const roles = (share: Share) =>
  [...share.byRole]
    .filter(([, value]) => value > 0)
    .sort((a, b) => b[1] - a[1])
    .map(([name, value]) => `${name} ${value.toFixed(2)}`)
    .join(', ');

function print(label: string, phases: Phases): void {
  const rows: [string, Share][] = [
    ['sign-in screen, signed out', phases.signIn],
    ['workspace window alone', phases.workspace],
    ['workspace hidden, live overlay open', phases.overlay],
    ['the same, listening held back', phases.withoutListening],
    ['the same, 500 ms reassertion held back too', phases.withoutReassertion],
  ];
  console.log(
    `${label}: idle CPU over ${SECONDS} s, all processes, % of one core (2 cores shared)`,
  );
  for (const [name, share] of rows) {
    console.log(`  ${name.padEnd(40)} ${percent(share.total)}   load ${share.load}`);
    console.log(`    by process: ${roles(share)}`);
  }
  console.log(
    `  overlay's share, with its listening      ${percent(phases.overlay.total - phases.workspace.total)}`,
  );
  console.log(
    `  overlay's own share, listening held back ${percent(phases.withoutListening.total - phases.workspace.total)}`,
  );
  console.log(
    `  presence reassertion's share             ${percent(phases.withoutListening.total - phases.withoutReassertion.total)}`,
  );
}

for (let round = 1; round <= ROUNDS; round++) {
  if (BEFORE) print(`round ${round}, before (${BEFORE})`, await measure(BEFORE));
  print(`round ${round}, this build`, await measure(EXECUTABLE));
}
