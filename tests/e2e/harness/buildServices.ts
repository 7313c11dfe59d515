// The local services started inside the test's own process on the ports the build points at (its
// build-settings.json), with the build's backend and update signing keys and empty tables of
// their own. The listening
// tests use `services.ts` instead, which runs them as a separate process they can restart.
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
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
