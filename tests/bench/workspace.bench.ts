// Main window benchmark: a cold start of the application with a stored session until home is
// painted with the user's recent sessions, against a minimal Qt WebEngine window's launch to
// first paint (the yardstick of shell.bench.ts), alternated in one run.
// Run: npx tsx tests/bench/workspace.bench.ts   (needs a built tree: ./test.sh or ./run.sh first)
import { spawn } from 'node:child_process';
import { chmodSync, cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { App, ROOT, freePort, openWithStoredSession, waitFor } from '../e2e/harness/app';
import { CdpPage, listTargets } from '../e2e/harness/cdp';
import { startDisplay, stopProcess, type Display } from '../e2e/harness/display';
import { LocalServices } from '../e2e/harness/services';

const MINIMAL = join(ROOT, 'build/bench/minimal_webengine');
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const EMAIL = 'bench-home@example.com';
const PASSWORD = 'password-123';
const SESSIONS = 4;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

/** Signs the bench user in and records sessions; answers the session the backend client keeps. */
async function seedUser(services: LocalServices) {
  await services.admin('users', {
    email: EMAIL,
    password: PASSWORD,
    metadata: { full_name: 'Bench User' },
  });
  const client = services.client();
  const { data, error } = await client.auth.signInWithPassword({
    email: EMAIL,
    password: PASSWORD,
  });
  if (error || !data.session) throw error ?? new Error('no session');
  const rows = Array.from({ length: SESSIONS }, (_, i) => ({
    company: `Round ${i + 1}`,
    duration: 600 + i * 60,
    ai_responses_count: i + 2,
  }));
  const inserted = await client.from('history_logs').insert(rows);
  if (inserted.error) throw inserted.error;
  return data.session;
}

/** A home folder whose web profile holds the signed-in session. */
async function signedInHome(display: Display, session: object): Promise<string> {
  const app = await App.launch(display);
  const page = await app.page('/desktop');
  await openWithStoredSession(page, session);
  const exited = new Promise((resolve) => app.process.once('exit', resolve));
  page.invoke('process.exit', { code: 0 }).catch(() => {}); // writes out the page's storage
  await exited;
  await app.stop({ keepHome: true });
  return app.home;
}

/** Polls a page until `ready` answers a wall-clock time in it. */
async function readyAt(page: CdpPage, ready: string): Promise<number> {
  return waitFor('the measured moment', () => page.eval<number | null>(ready), 30000, 20);
}

/** The application with a copy of the signed-in home: milliseconds from its start to `ready`. */
async function applicationUntil(display: Display, template: string, ready: string) {
  const home = mkdtempSync(join(tmpdir(), 'quillory-bench-'));
  cpSync(template, home, { recursive: true });
  const started = Date.now();
  const app = await App.launch(display, { home });
  try {
    return (await readyAt(await app.page('/desktop'), ready)) - started;
  } finally {
    await app.stop();
  }
}

/** The minimal web-engine window: milliseconds from its start to its first paint. */
async function minimalUntilPainted(display: Display): Promise<number> {
  const home = mkdtempSync(join(tmpdir(), 'quillory-bench-minimal-'));
  chmodSync(home, 0o700);
  const port = await freePort();
  const started = Date.now();
  const child = spawn(MINIMAL, [], {
    env: {
      ...process.env,
      DISPLAY: display.name,
      HOME: home,
      XDG_RUNTIME_DIR: home,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      // As root the web engine's sandbox cannot start (the application turns it off itself).
      QTWEBENGINE_DISABLE_SANDBOX: '1',
    },
    stdio: 'ignore',
  });
  try {
    const target = await waitFor('a page', async () => (await listTargets(port))[0], 30000, 20);
    const page = await CdpPage.connect(target);
    const at = await readyAt(page, FIRST_PAINT);
    page.close();
    return at - started;
  } finally {
    await stopProcess(child);
    rmSync(home, { recursive: true, force: true });
  }
}

const FIRST_PAINT = `(() => {
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-paint');
  return paint ? performance.timeOrigin + paint.startTime : null;
})()`;

// The frame after the recent sessions are in the page: the moment they are painted.
const HOME_PAINTED = `document.querySelectorAll('[data-testid=home-sessions] li[data-id]').length === ${SESSIONS}
  ? new Promise((resolve) => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())))
  : null`;

const display = await startDisplay({ windowManager: false });
const services = await LocalServices.start();
try {
  const template = await signedInHome(display, await seedUser(services));
  const home: number[] = [];
  const minimal: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    // Alternate so that both see the same machine conditions.
    minimal.push(await minimalUntilPainted(display));
    home.push(await applicationUntil(display, template, HOME_PAINTED));
  }
  rmSync(template, { recursive: true, force: true });
  const h = median(home);
  const m = median(minimal);
  console.log(
    `cold start signed in → home painted with ${SESSIONS} recent sessions (median of ${RUNS}): ` +
      `application ${h.toFixed(0)} ms, minimal window first paint ${m.toFixed(0)} ms, ratio ${(h / m).toFixed(2)}`,
  );
  console.log(`  application runs: ${home.map((v) => v.toFixed(0)).join(', ')} ms`);
  console.log(`  minimal runs: ${minimal.map((v) => v.toFixed(0)).join(', ')} ms`);
} finally {
  await services.stop();
  await display.stop();
}
