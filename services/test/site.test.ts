// Website sign-in: the local form hands a working session to the desktop hand-off page, and the
// hand-off pages come from the interface build folder.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestServices, type TestServices } from './helpers.ts';

let svc: TestServices;
let site: string;
beforeAll(async () => {
  site = mkdtempSync(join(tmpdir(), 'quillory-site-'));
  mkdirSync(join(site, 'desktop-auth'));
  mkdirSync(join(site, 'static'));
  writeFileSync(join(site, 'desktop-auth.html'), '<title>Desktop sign-in</title>');
  writeFileSync(join(site, 'desktop-auth', 'success.html'), '<title>Almost there</title>');
  writeFileSync(join(site, 'boot.js'), 'console.log(1)');
  writeFileSync(join(site, 'static', 'app.css'), 'body{}');
  svc = await startTestServices(site);
});
afterAll(async () => {
  await svc.stop();
  rmSync(site, { recursive: true, force: true });
});

const post = (form: Record<string, string>, headers: Record<string, string> = {}) =>
  fetch(`${svc.origins.web}/login?source=desktop`, {
    method: 'POST',
    redirect: 'manual',
    headers: {
      'content-type': 'application/x-www-form-urlencoded',
      origin: svc.origins.web,
      ...headers,
    },
    body: new URLSearchParams(form),
  });

describe('sign-in form', () => {
  it('shows a sign-in and sign-up form', async () => {
    const html = await (await fetch(`${svc.origins.web}/login?source=desktop`)).text();
    expect(html).toContain('action="/login?source=desktop"');
    expect(html).toContain('name="password"');
    expect(html).toContain('value="signup"');
  });

  it('signs up and hands a working session to the desktop success page', async () => {
    const email = `web-${Date.now()}@example.com`;
    const res = await post({ email, password: 'password-1', action: 'signup' });
    expect(res.status).toBe(303);
    const location = new URL(res.headers.get('location')!, svc.origins.web);
    expect(location.pathname).toBe('/desktop-auth/success');
    const access = location.searchParams.get('access_token')!;
    const refresh = location.searchParams.get('refresh_token')!;
    const client = svc.client();
    const set = await client.auth.setSession({ access_token: access, refresh_token: refresh });
    expect(set.error).toBeNull();
    expect((await client.auth.getUser()).data.user?.email).toBe(email);
    expect((await client.auth.refreshSession()).error).toBeNull();

    const again = await post({ email, password: 'password-1', action: 'signin' });
    expect(again.status).toBe(303);
  });

  it('shows errors in the form, escaped, and refuses posts from other sites', async () => {
    const wrong = await post({
      email: '<b>x</b>@example.com',
      password: 'nope-nope',
      action: 'signin',
    });
    expect(wrong.status).toBe(400);
    const html = await wrong.text();
    expect(html).toContain('Invalid login credentials');
    expect(html).not.toContain('<b>x</b>');
    const cross = await post(
      { email: 'a@example.com', password: 'password-1', action: 'signin' },
      { origin: 'http://evil.example' },
    );
    expect(cross.status).toBe(403);
  });
});

describe('hand-off pages', () => {
  it.each([
    ['/desktop-auth', 'Desktop sign-in', 'text/html'],
    ['/desktop-auth/success?access_token=a&refresh_token=b', 'Almost there', 'text/html'],
    ['/boot.js', 'console.log', 'text/javascript'],
    ['/static/app.css', 'body{}', 'text/css'],
  ])('serves %s from the interface build', async (path, text, type) => {
    const res = await fetch(`${svc.origins.web}${path}`);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toContain(type);
    expect(await res.text()).toContain(text);
  });

  it.each(['/login?source=desktop', '/desktop-auth', '/desktop-auth/success'])(
    'sends %s with a content policy, refusing frames and sniffing',
    async (path) => {
      for (const method of ['GET', 'HEAD']) {
        const res = await fetch(`${svc.origins.web}${path}`, { method });
        expect(res.status).toBe(200);
        expect(res.headers.get('content-security-policy')).toMatch(/frame-ancestors 'none'/);
        expect(res.headers.get('content-security-policy')).toMatch(/default-src '(none|self)'/);
        expect(res.headers.get('x-frame-options')).toBe('DENY');
        expect(res.headers.get('x-content-type-options')).toBe('nosniff');
        expect(res.headers.get('cache-control')).toBe('no-store');
      }
    },
  );

  it('serves nothing outside the build folder', async () => {
    for (const path of [
      '/static/..%2f..%2fetc%2fpasswd',
      '/static/%2e%2e/desktop-auth.html',
      '/static/missing.js',
    ]) {
      expect((await fetch(`${svc.origins.web}${path}`)).status).toBe(404);
    }
  });

  it('says so when the interface is not built', async () => {
    const bare = await startTestServices(join(site, 'missing'));
    try {
      const res = await fetch(`${bare.origins.web}/desktop-auth`);
      expect(res.status).toBe(503);
      expect(await res.text()).toContain('The interface is not built');
    } finally {
      await bare.stop();
    }
  });
});
