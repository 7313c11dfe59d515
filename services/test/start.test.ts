// The one-command start: start.sh sets up the data folder, prints "services ready" once every
// listener is up, writes the build settings, and exits cleanly on SIGTERM.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { verifyJwt } from '../src/jwt.ts';
import { freePort } from './wait.ts';

const startScript = resolve(import.meta.dirname, '..', 'start.sh');
const dirs: string[] = [];
afterAll(() => dirs.forEach((d) => rmSync(d, { recursive: true, force: true })));

describe('start.sh', () => {
  it('starts every service, writes the build settings and stops on SIGTERM', async () => {
    const data = mkdtempSync(join(tmpdir(), 'quillory-start-'));
    dirs.push(data);
    const [web, backend, speech] = [await freePort(), await freePort(), await freePort()];
    const child = spawn(startScript, [], {
      env: {
        ...process.env,
        QUILLORY_SERVICES_DATA: data,
        QUILLORY_WEB_PORT: String(web),
        QUILLORY_BACKEND_PORT: String(backend),
        QUILLORY_SPEECH_PORT: String(speech),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    const exited = new Promise<number | null>((r) => child.on('exit', (code) => r(code)));
    await new Promise<void>((resolveReady, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ready line; stderr: ${err}`)), 20000);
      child.stdout.on('data', (d) => {
        out += d;
        if (out.includes('services ready\n')) {
          clearTimeout(timer);
          resolveReady();
        }
      });
      child.on('exit', () => reject(new Error(`exited early; stderr: ${err}`)));
    });
    try {
      expect(out).toBe('services ready\n');
      const settings = JSON.parse(readFileSync(join(data, 'build-settings.json'), 'utf8'));
      expect(Object.keys(settings).sort()).toEqual(
        [
          'apiBase',
          'backendPublicKey',
          'backendUrl',
          'productWebOrigin',
          'publicWebUrl',
          'speechHost',
          'speechModel',
          'updateEndpoint',
          'updatePublicKey',
        ].sort(),
      );
      expect(settings).toMatchObject({
        productWebOrigin: `http://127.0.0.1:${web}`,
        apiBase: '',
        publicWebUrl: '',
        backendUrl: `http://127.0.0.1:${backend}`,
        speechHost: `127.0.0.1:${speech}`,
        speechModel: '',
        updateEndpoint: `http://127.0.0.1:${web}/downloads/latest.json`,
      });
      expect(settings.backendPublicKey).toHaveLength(208);
      const secret = readFileSync(join(data, 'jwt-secret'), 'utf8').trim();
      const key = verifyJwt(settings.backendPublicKey, secret);
      expect(key.ok && key.claims.role).toBe('anon');
      for (const f of ['admin-token', 'jwt-secret', 'update-signing.key', 'backend-keys.json']) {
        expect(statSync(join(data, f)).mode & 0o777).toBe(0o600);
      }
      // secrets never reach the logs
      const adminToken = readFileSync(join(data, 'admin-token'), 'utf8').trim();
      expect(err).not.toContain(secret);
      expect(err).not.toContain(adminToken);

      // every listener answers, on loopback
      expect((await fetch(`http://127.0.0.1:${web}/downloads/latest.json`)).status).toBe(200);
      const health = await fetch(`http://127.0.0.1:${backend}/auth/v1/health`);
      expect(health.status).toBe(200);
      expect((await fetch(`http://127.0.0.1:${speech}/v1/listen`)).status).toBe(404);
      const admin = await fetch(`http://127.0.0.1:${web}/__admin/state`, {
        headers: { 'x-admin-token': adminToken },
      });
      expect(admin.status).toBe(200);
    } finally {
      child.kill('SIGTERM');
    }
    expect(await exited).toBe(0);
  });

  it('--setup-only writes the settings and exits', async () => {
    const data = mkdtempSync(join(tmpdir(), 'quillory-setup-'));
    dirs.push(data);
    const child = spawn(startScript, ['--setup-only'], {
      env: { ...process.env, QUILLORY_SERVICES_DATA: data },
      stdio: 'ignore',
    });
    expect(await new Promise((r) => child.on('exit', r))).toBe(0);
    const settings = JSON.parse(readFileSync(join(data, 'build-settings.json'), 'utf8'));
    expect(settings.productWebOrigin).toBe('http://127.0.0.1:47800');
    const first = settings.backendPublicKey;
    // a second setup keeps the existing keys
    const again = spawn(startScript, ['--setup-only'], {
      env: { ...process.env, QUILLORY_SERVICES_DATA: data },
      stdio: 'ignore',
    });
    await new Promise((r) => again.on('exit', r));
    expect(
      JSON.parse(readFileSync(join(data, 'build-settings.json'), 'utf8')).backendPublicKey,
    ).toBe(first);
  });
});
