// A software update end to end: the local update server publishes 1.0.1, signed with the key
// the build trusts; the application, run from an installed copy in a temporary folder, lists it
// under "All versions", finds it ten seconds after start, downloads and verifies it, installs it
// over its own folder and restarts into it.
//
// The 1.0.1 package is this build with its version text changed, so the new process really is
// another build that reports another version.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, EXECUTABLE, openWithStoredSession, waitFor } from './harness/app';
import { startDisplay, type Display } from './harness/display';
import { LocalServices } from './harness/services';

const OLD = '1.0.0';
const NEW = '1.0.1';

let display: Display;
let services: LocalServices;
let app: App | undefined;
let folder: string;
let restartedPid: number | undefined;

const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');

/** The build's executable with its version text (one NUL-terminated "1.0.0") made "1.0.1". */
function executableOfVersion(version: string): Buffer {
  const bytes = Buffer.from(readFileSync(EXECUTABLE));
  const needle = Buffer.from(`\0${OLD}\0`);
  const at = bytes.indexOf(needle);
  expect(at, 'the version text in the executable').toBeGreaterThan(0);
  expect(bytes.indexOf(needle, at + 1), 'a second version text').toBe(-1);
  bytes.write(`\0${version}\0`, at, 'latin1');
  return bytes;
}

/** Processes whose executable is `path`. */
function processesRunning(path: string): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === path) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quillory-update-e2e-'));
  display = await startDisplay();
  services = await LocalServices.start();
});

afterAll(async () => {
  await app?.stop({ keepHome: true });
  if (restartedPid !== undefined && alive(restartedPid)) {
    process.kill(restartedPid, 'SIGTERM');
    await waitFor('the restarted application to end', () => !alive(restartedPid!), 20000).catch(
      () => process.kill(restartedPid!, 'SIGKILL'),
    );
  }
  if (app) rmSync(app.home, { recursive: true, force: true });
  await services?.stop();
  await display?.stop();
  rmSync(folder, { recursive: true, force: true });
});

describe('software update', () => {
  it(
    'lists a published release, then downloads, verifies and installs it and restarts as it',
    { timeout: 180_000 },
    async () => {
      // The installed application: the build's executable in a folder of its own.
      const installed = join(folder, 'installed', 'quillory');
      mkdirSync(installed, { recursive: true });
      copyFileSync(EXECUTABLE, join(installed, 'quillory'));
      chmodSync(join(installed, 'quillory'), 0o755);
      writeFileSync(join(installed, 'RELEASE'), `${OLD}\n`);

      // The 1.0.1 package: one top-level folder holding the new executable and its files.
      const newExecutable = executableOfVersion(NEW);
      const staged = join(folder, 'package', `quillory-${NEW}`);
      mkdirSync(staged, { recursive: true });
      writeFileSync(join(staged, 'quillory'), newExecutable, { mode: 0o755 });
      writeFileSync(join(staged, 'RELEASE'), `${NEW}\n`);
      writeFileSync(join(staged, 'NEW-IN-1.0.1.txt'), 'shipped with 1.0.1\n');
      const packagePath = join(folder, 'package.tar.gz');
      execFileSync('tar', ['-czf', packagePath, '-C', join(folder, 'package'), `quillory-${NEW}`]);
      await services.admin('releases', {
        version: NEW,
        notes: 'End-to-end release',
        packageBase64: readFileSync(packagePath).toString('base64'),
      });

      app = await App.launch(display, { executable: join(installed, 'quillory') });
      const main = await app.page('/desktop');
      expect(await main.invoke('app.version')).toEqual({ ok: true, value: OLD });
      const oldPid = app.process.pid!;

      // "All versions" lists what the update server publishes, newest first.
      await openWithStoredSession(main, await services.signInSession());
      await main.eval(
        `history.replaceState(null, '', '/desktop?screen=releases'); location.reload()`,
      );
      const rows = await waitFor(
        'the release rows',
        async () => {
          const texts = await main.eval<string[]>(
            `[...document.querySelectorAll('[data-testid=release-row]')].map((r) => r.textContent)`,
          );
          return texts.length === 2 ? texts : null;
        },
        30_000,
      );
      expect(rows[0]).toMatch(/^v1\.0\.1Latest/);
      expect(rows[0]).toContain('End-to-end release');
      // On Linux the caption names the platform; its build's link drops the name.
      expect(rows[0]).toMatch(/End-to-end releasex86_64 \d+ MB$/);
      expect(
        await main.eval<string>(`document.querySelector('.ws-narrow-header p').textContent`),
      ).toMatch(/^Every published Linux build — /);
      expect(rows[1]).toMatch(/^v1\.0\.0/);
      expect(rows[1]).not.toContain('Latest');

      // The automatic check runs 10 s after start; the download follows at once.
      await waitFor(
        'the update to be downloaded and verified',
        () =>
          main.eval<boolean>(
            `document.querySelector('[data-testid=update-dialog]')?.textContent.includes('Update ready — v${NEW}') ?? false`,
          ),
        60_000,
      );
      expect(
        await main.eval<string>(
          `document.querySelector('[data-testid=update-dialog]').textContent`,
        ),
      ).toContain(`v${OLD} → v${NEW}`);
      await main.eval(
        `[...document.querySelectorAll('[data-testid=update-dialog] button')].find((b) => b.textContent.trim() === 'Restart to install').click()`,
      );

      // The old process ends; a new one runs the installed folder's new executable.
      const exited = await new Promise<number | null>((resolve) =>
        app!.process.exitCode !== null
          ? resolve(app!.process.exitCode)
          : app!.process.once('exit', resolve),
      );
      expect(exited).toBe(0);
      restartedPid = await waitFor(
        'the restarted application',
        () => processesRunning(join(installed, 'quillory')).find((pid) => pid !== oldPid),
        30_000,
      );
      // The new process writes to the same log (and output) as the one it replaced.
      await waitFor(
        'the restarted application to report its version',
        () => app!.log().includes(`Quillory ${NEW} starting`),
        30_000,
      );
      const log = app.log();
      expect(log.indexOf(`Quillory ${NEW} starting`)).toBeGreaterThan(
        log.indexOf('restart requested'),
      );
      expect(log.indexOf('restart requested')).toBeGreaterThan(
        log.indexOf(`installed update ${NEW}`),
      );
      expect(alive(restartedPid)).toBe(true);
      // It starts once the old one has ended: its engine is reachable on the same debugging port,
      // and the user is still signed in.
      const restarted = await app.page('/desktop', 30_000);
      expect(await restarted.invoke('app.version')).toEqual({ ok: true, value: NEW });
      expect(
        await restarted.eval<boolean>(
          `localStorage.getItem('fi-nknhl-cqasrpl-dgod-bvvsd') !== null`,
        ),
      ).toBe(true);

      // The installed folder is the package's, whole.
      expect(readFileSync(join(installed, 'RELEASE'), 'utf8')).toBe(`${NEW}\n`);
      expect(readFileSync(join(installed, 'NEW-IN-1.0.1.txt'), 'utf8')).toBe(
        'shipped with 1.0.1\n',
      );
      expect(sha256(readFileSync(join(installed, 'quillory')))).toBe(sha256(newExecutable));
      expect(readdirSync(join(folder, 'installed'))).toEqual(['quillory']);
    },
  );
});
