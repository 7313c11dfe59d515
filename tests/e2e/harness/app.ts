// Runs the real application executable on a virtual display, each run in its own home, state
// and runtime folders, and reaches its pages through the web engine's remote debugging port.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { freePort, waitFor } from '../../../services/test/wait.ts';
import { CdpPage, listTargets, type TargetInfo } from './cdp';
import { stopProcess, type Display } from './display';

export { freePort, waitFor };

export const ROOT = resolve(import.meta.dirname, '../../..');
export const EXECUTABLE = join(ROOT, 'build/bin/quillory');

export class App {
  readonly output: string[] = [];
  private readonly pages: CdpPage[] = [];

  private constructor(
    readonly process: ChildProcess,
    readonly env: NodeJS.ProcessEnv,
    readonly home: string,
    readonly debugPort: number,
  ) {
    const collect = (chunk: Buffer) => this.output.push(...chunk.toString().split('\n'));
    process.stdout?.on('data', collect);
    process.stderr?.on('data', collect);
  }

  static async launch(
    display: Display,
    options: {
      args?: string[];
      env?: Record<string, string>;
      home?: string;
      /** Another copy of the application (an installed one) instead of the build's. */
      executable?: string;
    } = {},
  ): Promise<App> {
    const home = options.home ?? mkdtempSync(join(tmpdir(), 'quillory-e2e-'));
    const debugPort = await freePort();
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      DISPLAY: display.name,
      HOME: home,
      XDG_RUNTIME_DIR: join(home, 'runtime'),
      XDG_STATE_HOME: join(home, 'state'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
      ...options.env,
    };
    const { mkdirSync } = await import('node:fs');
    mkdirSync(env.XDG_RUNTIME_DIR!, { recursive: true, mode: 0o700 });
    const child = spawn(options.executable ?? EXECUTABLE, options.args ?? [], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const app = new App(child, env, home, debugPort);
    await app.page('/desktop');
    return app;
  }

  /** Runs the executable again in the same environment (a second launch). */
  async launchAgain(args: string[]): Promise<{ code: number | null; output: string }> {
    const child = spawn(EXECUTABLE, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (c: Buffer) => (output += c.toString()));
    child.stderr.on('data', (c: Buffer) => (output += c.toString()));
    const code = await new Promise<number | null>((done) => child.once('exit', done));
    return { code, output };
  }

  async targets(): Promise<TargetInfo[]> {
    return listTargets(this.debugPort);
  }

  /** The page whose address ends with `path` (and query), once it has its bridge. */
  async page(path: string, timeoutMs = 20000): Promise<CdpPage> {
    const target = await waitFor(
      `a page on ${path}`,
      async () =>
        (await this.targets()).find(
          (t) => new URL(t.url).pathname + new URL(t.url).search === path,
        ),
      timeoutMs,
    );
    const page = await CdpPage.connect(target);
    this.pages.push(page);
    await waitFor(
      'the bridge',
      () => page.eval<boolean>('!!window.__QUILLORY_BRIDGE__'),
      timeoutMs,
    );
    return page;
  }

  log(): string {
    try {
      return readFileSync(join(this.home, 'state/quillory/logs/quillory.log'), 'utf8');
    } catch {
      return '';
    }
  }

  /** Ends the application; `keepHome` keeps its folders for a restart in the same home. */
  async stop({ keepHome = false }: { keepHome?: boolean } = {}): Promise<void> {
    for (const page of this.pages) page.close();
    await stopProcess(this.process);
    if (!keepHome) rmSync(this.home, { recursive: true, force: true });
  }
}

/**
 * For tests of other parts that need the workspace rather than sign-in: stores a session the way
 * the backend client keeps it and reloads the page. Without `stored`, a made-up session that
 * reaches no backend and only opens the sign-in gate; with it, a real one from the local services.
 */
export async function openWithStoredSession(page: CdpPage, stored?: object): Promise<void> {
  const expiresAt = Math.floor(Date.now() / 1000) + 3600 * 24 * 365;
  const session = stored ?? {
    access_token: 'e2e.stored.session',
    refresh_token: 'e2e-refresh',
    token_type: 'bearer',
    expires_in: 3600,
    expires_at: expiresAt,
    user: {
      id: '00000000-0000-4000-8000-0000000000e2',
      aud: 'authenticated',
      role: 'authenticated',
      email: 'e2e@example.com',
      app_metadata: {},
      user_metadata: {},
      created_at: new Date().toISOString(),
    },
  };
  await page.eval(
    `localStorage.setItem('fi-nknhl-cqasrpl-dgod-bvvsd', ${JSON.stringify(JSON.stringify(session))}); location.reload()`,
  );
  await waitFor(
    'the workspace behind the sign-in gate',
    () => page.eval<boolean>(`!!document.querySelector('[data-testid=workspace-shell]')`),
    20000,
  );
}

/** Clicks the page's enabled button with this text or accessible name, once the page has drawn it. */
export async function clickButton(page: CdpPage, name: string): Promise<void> {
  await waitFor(`the button "${name}"`, () =>
    page.eval<boolean>(`(() => {
      const name = ${JSON.stringify(name)};
      const button = [...document.querySelectorAll('button')].find(
        (b) =>
          b.textContent.trim() === name ||
          b.getAttribute('aria-label') === name ||
          (b.getAttribute('aria-label') ?? '').startsWith(name + ' ('),
      );
      if (!button || button.disabled) return false;
      button.click();
      return true;
    })()`),
  );
}
