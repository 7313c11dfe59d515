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
import { defaultSettings, noFaults } from './state.ts';
import { Store } from './store.ts';
import { TranscriptScripts } from './recognizer.ts';
import { recognizerFactory } from './recognizers/index.ts';
import { SpeechService } from './speech.ts';
import { UpdateServer } from './updates.ts';
import { ProductApi } from './product.ts';
import { Site } from './site.ts';
import { Admin, type AdminParts } from './admin.ts';
import { createWebServer } from './web.ts';

export interface Services extends AdminParts {
  opts: Options;
  secrets: Secrets;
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
  const realtime = new RealtimeService(store, auth, secrets.jwtSecret, log);
  const adminToken = randomBytes(32).toString('base64url');
  const tokenPath = join(opts.dataDir, 'admin-token');
  writeFileSync(tokenPath, adminToken + '\n', { mode: 0o600 });
  chmodSync(tokenPath, 0o600);

  const scripts = new TranscriptScripts();
  const speech = new SpeechService({
    secret: secrets.jwtSecret,
    settings,
    scripts,
    log,
    makeRecognizer: recognizerFactory(opts.recognizer ?? 'scripted', opts.dataDir, scripts),
    ...(opts.limits ? { limits: opts.limits } : {}),
  });
  const updates = new UpdateServer(opts.dataDir, secrets.updateKeys);
  const webOrigin = () => `http://${opts.host}:${ports.web}`;
  const product = new ProductApi({
    store,
    auth,
    secret: secrets.jwtSecret,
    settings,
    faults,
    updates,
    speechUrl: () => `ws://${opts.host}:${ports.speech}`,
    log,
  });
  const site = new Site(opts.siteDir, auth, webOrigin);

  const limits = opts.limits ? { limits: opts.limits } : {};
  const backend = createBackendServer({ auth, rest, realtime, log, ...limits });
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
  /** Listens, or closes everything started so far. */
  const start = async (server: Server, port: number) => {
    try {
      return await listen(server, opts.host, port);
    } catch (e) {
      await closeAll();
      throw e;
    }
  };
  ports.backend = await start(backend, opts.backendPort);
  ports.speech = await start(speech.server, opts.speechPort);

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
  const admin = new Admin(services);
  const web = createWebServer({ product, site, updates, admin, origin: webOrigin, log, ...limits });
  servers.push(web);
  ports.web = await start(web, opts.webPort);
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
