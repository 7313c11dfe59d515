// The local services started inside the test's own process on the ports the build points at (its
// build-settings.json), with the build's backend and update signing keys and empty tables of
// their own. The listening
// tests use `services.ts` instead, which runs them as a separate process they can restart.
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import { ROOT } from './app';

export const BUILD_SETTINGS = JSON.parse(
  readFileSync(join(ROOT, 'build/build-settings.json'), 'utf8'),
) as { productWebOrigin: string; backendUrl: string; backendPublicKey: string };

export interface BuildServices {
  admin(path: string, body: unknown): Promise<{ status: number; body: unknown }>;
  stop(): Promise<void>;
}

export async function startBuildServices(): Promise<BuildServices> {
  const dataDir = mkdtempSync(join(tmpdir(), 'quillory-services-data-'));
  for (const file of [
    'jwt-secret',
    'backend-keys.json',
    'update-signing.key',
    'update-signing.pub',
  ])
    copyFileSync(join(ROOT, 'services/.data', file), join(dataDir, file));
  const port = (origin: string) => Number(new URL(origin).port);
  // Imported by path: the services are typed by their own project.
  const appModule = join(ROOT, 'services/src/app.ts');
  const { startServices } = (await import(/* @vite-ignore */ appModule)) as {
    startServices(
      opts: Record<string, unknown>,
      log: (line: string) => void,
    ): Promise<{ adminToken: string; close(): Promise<void> }>;
  };
  const services = await startServices(
    {
      dataDir,
      siteDir: join(ROOT, 'build/site'),
      host: '127.0.0.1',
      webPort: port(BUILD_SETTINGS.productWebOrigin),
      backendPort: port(BUILD_SETTINGS.backendUrl),
      speechPort: 0, // speech is not used by these tests
    },
    () => {},
  );
  return {
    async admin(path, body) {
      const res = await fetch(`${BUILD_SETTINGS.productWebOrigin}/__admin/${path}`, {
        method: 'POST',
        headers: { 'x-admin-token': services.adminToken, 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
      const text = await res.text();
      return { status: res.status, body: text ? JSON.parse(text) : null };
    },
    async stop() {
      await services.close();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** A backend client of the tests' own, as another device would be: nothing stored, no refresh. */
export function backendClient() {
  return createClient(BUILD_SETTINGS.backendUrl, BUILD_SETTINGS.backendPublicKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket as never },
  });
}

/** Signs in as the website would and answers the "quillory://auth" link it hands to the app. */
export async function signInLink(email: string, password: string): Promise<string> {
  const { data, error } = await backendClient().auth.signInWithPassword({ email, password });
  if (error || !data.session) throw error ?? new Error('no session');
  const q = new URLSearchParams({
    access_token: data.session.access_token,
    refresh_token: data.session.refresh_token,
  });
  return `quillory://auth?${q}`;
}

/** Creates a user at the build's services and signs in: the session as the backend client keeps it. */
export async function signedInUser(
  services: BuildServices,
  email: string,
): Promise<{ access_token: string }> {
  const account = { email, password: 'password-123' };
  const made = await services.admin('users', account);
  if (made.status !== 201) throw new Error(`creating ${email} answered ${made.status}`);
  const response = await fetch(`${BUILD_SETTINGS.backendUrl}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: BUILD_SETTINGS.backendPublicKey, 'content-type': 'application/json' },
    body: JSON.stringify(account),
  });
  const session = (await response.json()) as { access_token?: string };
  if (!session.access_token) throw new Error(`sign-in failed: ${JSON.stringify(session)}`);
  return session as { access_token: string };
}
