// Builds and starts every service in this process.
import type { Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { writeFileSync, chmodSync } from 'node:fs';
import { AuthService } from './auth.ts';
import { createBackendServer } from './backend.ts';
import { ensureSecrets, writeBuildSettings, type Options, type Secrets } from './config.ts';
import { RealtimeService } from './realtime.ts';
import { RestService } from './rest.ts';
import { defaultSettings, noFaults, type Faults, type Settings } from './state.ts';
import { Store } from './store.ts';

export interface Services {
  opts: Options;
  secrets: Secrets;
  settings: Settings;
  faults: Faults;
  store: Store;
  auth: AuthService;
  realtime: RealtimeService;
  adminToken: string;
  ports: { web: number; backend: number; speech: number };
  origins: { web: string; backend: string; speech: string };
  close(): Promise<void>;
}

function listen(server: Server, host: string, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

export async function startServices(opts: Options, log: (line: string) => void = (l) => console.error(l)): Promise<Services> {
  const secrets = ensureSecrets(opts.dataDir);
  const settings = defaultSettings();
  const faults = noFaults();
  const store = new Store(join(opts.dataDir, 'services.sqlite'));
  const backendOrigin = () => `http://${opts.host}:${opts.backendPort}`;
  const auth = new AuthService(store, secrets.jwtSecret, settings, `${backendOrigin()}/auth/v1`);
  const rest = new RestService(store, auth, secrets.jwtSecret);
  const realtime = new RealtimeService(store, auth, secrets.jwtSecret);
  const adminToken = randomBytes(32).toString('base64url');
  const tokenPath = join(opts.dataDir, 'admin-token');
  writeFileSync(tokenPath, adminToken + '\n', { mode: 0o600 });
  chmodSync(tokenPath, 0o600);

  const backend = createBackendServer(auth, rest, realtime, log);
  const servers: Server[] = [backend];
  const ports = { web: 0, backend: 0, speech: 0 };
  ports.backend = await listen(backend, opts.host, opts.backendPort);
  const resolved: Options = { ...opts, backendPort: ports.backend };
  writeBuildSettings(resolved, secrets);

  const services: Services = {
    opts: resolved,
    secrets,
    settings,
    faults,
    store,
    auth,
    realtime,
    adminToken,
    ports,
    origins: {
      web: `http://${opts.host}:${ports.web}`,
      backend: `http://${opts.host}:${ports.backend}`,
      speech: `ws://${opts.host}:${ports.speech}`,
    },
    async close() {
      realtime.close();
      await Promise.all(
        servers.map(
          (s) =>
            new Promise<void>((r) => {
              s.close(() => r());
              s.closeAllConnections();
            }),
        ),
      );
      store.close();
    },
  };
  return services;
}
