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
import { TranscriptScripts } from './recognizer.ts';
import { recognizerFactory } from './recognizers/index.ts';
import { SpeechService } from './speech.ts';
import { UpdateServer } from './updates.ts';
import { ProductApi } from './product.ts';
import { Site } from './site.ts';
import { Admin } from './admin.ts';
import { createWebServer } from './web.ts';

export interface Services {
  opts: Options;
  secrets: Secrets;
  settings: Settings;
  faults: Faults;
  store: Store;
  auth: AuthService;
  realtime: RealtimeService;
  speech: SpeechService;
  updates: UpdateServer;
  product: ProductApi;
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

export async function startServices(
  opts: Options,
  log: (line: string) => void = (l) => console.error(l),
): Promise<Services> {
  const secrets = ensureSecrets(opts.dataDir);
  const settings = defaultSettings();
  const faults = noFaults();
  const store = new Store(join(opts.dataDir, 'services.sqlite'));
  const ports = { web: 0, backend: 0, speech: 0 };
  const auth = new AuthService(
    store,
    secrets.jwtSecret,
    settings,
    () => `http://${opts.host}:${ports.backend}/auth/v1`,
  );
  const rest = new RestService(store, auth, secrets.jwtSecret);
  const realtime = new RealtimeService(store, auth, secrets.jwtSecret);
  const adminToken = randomBytes(32).toString('base64url');
  const tokenPath = join(opts.dataDir, 'admin-token');
  writeFileSync(tokenPath, adminToken + '\n', { mode: 0o600 });
  chmodSync(tokenPath, 0o600);

  const scripts = new TranscriptScripts();
  const speech = new SpeechService(
    secrets.jwtSecret,
    settings,
    scripts,
    recognizerFactory(opts.recognizer ?? 'scripted', opts.dataDir, scripts),
  );
  const updates = new UpdateServer(opts.dataDir, secrets.updateKeys);
  const webOrigin = () => `http://${opts.host}:${ports.web}`;
  const product = new ProductApi(
    store,
    auth,
    secrets.jwtSecret,
    settings,
    faults,
    updates,
    () => `ws://${opts.host}:${ports.speech}`,
    log,
  );
  const site = new Site(opts.siteDir, auth, webOrigin);

  const backend = createBackendServer(auth, rest, realtime, log);
  const servers: Server[] = [backend, speech.server];
  const closeAll = async () => {
    realtime.close();
    speech.close();
    product.close();
    await Promise.all(
      servers.map(
        (s) =>
          new Promise<void>((r) => {
            if (!s.listening) return r();
            s.close(() => r());
            s.closeAllConnections();
          }),
      ),
    );
    store.close();
  };
  try {
    ports.backend = await listen(backend, opts.host, opts.backendPort);
    ports.speech = await listen(speech.server, opts.host, opts.speechPort);
  } catch (e) {
    await closeAll();
    throw e;
  }

  const services: Services = {
    opts,
    secrets,
    settings,
    faults,
    store,
    auth,
    realtime,
    speech,
    updates,
    product,
    adminToken,
    ports,
    origins: { web: '', backend: '', speech: '' },
    close: closeAll,
  };
  const web = createWebServer(product, site, updates, new Admin(services), webOrigin, log);
  servers.push(web);
  try {
    ports.web = await listen(web, opts.host, opts.webPort);
  } catch (e) {
    await closeAll();
    throw e;
  }
  services.origins = {
    web: webOrigin(),
    backend: `http://${opts.host}:${ports.backend}`,
    speech: `ws://${opts.host}:${ports.speech}`,
  };
  services.opts = {
    ...opts,
    webPort: ports.web,
    backendPort: ports.backend,
    speechPort: ports.speech,
  };
  writeBuildSettings(services.opts, secrets);
  return services;
}
