// The sign-in hand-off in a real browser: the success page takes the tokens from its address at
// once, so the browser's history never holds them, and hands them to the application's link.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'esbuild';
import { chromium, type Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startTestServices, waitFor, type TestServices } from './helpers.ts';

const REPO = resolve(import.meta.dirname, '../..');
let svc: TestServices;
let site: string;
let browser: Browser;

beforeAll(async () => {
  site = mkdtempSync(join(tmpdir(), 'quillory-handoff-'));
  mkdirSync(join(site, 'desktop-auth'));
  svc = await startTestServices(site);
  await build({
    absWorkingDir: REPO,
    entryPoints: { success: 'assets/entries/desktopAuthSuccess.tsx' },
    bundle: true,
    format: 'esm',
    target: 'chrome102',
    jsx: 'automatic',
    outdir: join(site, 'assets'),
    loader: { '.woff2': 'file', '.woff': 'file', '.ttf': 'file', '.svg': 'file', '.png': 'file' },
    define: {
      'process.env.NODE_ENV': '"production"',
      'import.meta.env': '{}',
      // The page's own backend client reaches these services, as a development build's would.
      __QUILLORY_BUILD_SETTINGS__: JSON.stringify({
        productWebOrigin: svc.origins.web,
        apiBase: '',
        publicWebUrl: '',
        backendUrl: svc.origins.backend,
        backendPublicKey: svc.secrets.anonKey,
        speechHost: '',
        speechModel: '',
        updateEndpoint: '',
        updatePublicKey: '',
      }),
    },
    logLevel: 'silent',
  });
  writeFileSync(
    join(site, 'desktop-auth', 'success.html'),
    '<!doctype html><html><head><link rel="stylesheet" href="/assets/success.css"></head>' +
      '<body><div id="root"></div><script type="module" src="/assets/success.js"></script></body></html>',
  );

  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await svc?.stop();
  rmSync(site, { recursive: true, force: true });
});

it('keeps the tokens out of the history and hands them to the quillory://auth link', async () => {
  const email = `handoff-${Date.now()}@example.com`;
  const page = await browser.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Page.enable');
  const requested: string[] = [];
  cdp.on('Page.frameRequestedNavigation', (e) => requested.push(e.url));
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));

  // the real sign-in form, as the user fills it in
  await page.goto(`${svc.origins.web}/login?source=desktop`);
  await page.fill('#email', email);
  await page.fill('#password', 'password-1');
  await page.click('button[value=signup]');
  await page.waitForURL(/\/desktop-auth\/success/, { waitUntil: 'commit' });

  const link = await waitFor('the hand-off link', () =>
    requested.find((u) => u.startsWith('quillory://')),
  );
  const handed = new URLSearchParams(link.replace(/^quillory:\/\/auth\?/, ''));
  const access = handed.get('access_token')!;
  expect(link).toMatch(/^quillory:\/\/auth\?access_token=[^&]+&refresh_token=[^&]+$/);
  const client = svc.client();
  const set = await client.auth.setSession({
    access_token: access,
    refresh_token: handed.get('refresh_token')!,
  });
  expect(set.error).toBeNull();
  expect(set.data.user?.email).toBe(email);

  const { entries } = await cdp.send('Page.getNavigationHistory');
  expect(entries.map((e) => e.url)).toContain(`${svc.origins.web}/desktop-auth/success`);
  for (const e of entries) {
    expect(e.url).not.toContain(access);
    expect(e.url).not.toContain('token=');
  }
  expect(page.url()).toBe(`${svc.origins.web}/desktop-auth/success`);
  expect(errors).toEqual([]);
  await page.close();
}, 60_000);
