// The local services as their own process, on the addresses the application was built with (the
// build settings) and with a throwaway data folder; admin switches and a signed-in user. The data
// folder outlives a restart, so a user's token stays valid when the recognizer is switched.
import { spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { buildSettingsPath, loadBuildSettings } from '../../../scripts/buildSettings.ts';
import { stopProcess } from './display';

export type RecognizerKind = 'scripted' | 'sphinx';

const ROOT = join(import.meta.dirname, '../../..');
/** The services' secrets, kept in their data folder. */
const SECRETS = ['jwt-secret', 'backend-keys.json', 'update-signing.key', 'update-signing.pub'];
const portOf = (address: string) => new URL(address).port;

export class LocalServices {
  private process: ChildProcess | null = null;
  private adminToken = '';
  private users = 0;
  readonly web: string;
  readonly backend: string;

  private constructor(private readonly dataDir: string) {
    const built = loadBuildSettings();
    this.web = built.productWebOrigin;
    this.backend = built.backendUrl;
  }

  static async start(recognizer: RecognizerKind): Promise<LocalServices> {
    const dataDir = mkdtempSync(join(tmpdir(), 'quillory-e2e-services-'));
    // The keys the application was built with, so that the backend accepts its public key.
    const builtWith = dirname(buildSettingsPath());
    for (const secret of SECRETS) {
      const file = join(builtWith, secret);
      if (existsSync(file)) copyFileSync(file, join(dataDir, secret));
    }
    const services = new LocalServices(dataDir);
    await services.run(recognizer);
    return services;
  }

  private async run(recognizer: RecognizerKind): Promise<void> {
    const built = loadBuildSettings();
    const child = spawn(join(ROOT, 'services/start.sh'), [], {
      env: {
        ...process.env,
        QUILLORY_SERVICES_DATA: this.dataDir,
        QUILLORY_SPEECH_RECOGNIZER: recognizer,
        QUILLORY_WEB_PORT: portOf(built.productWebOrigin),
        QUILLORY_BACKEND_PORT: portOf(built.backendUrl),
        QUILLORY_SPEECH_PORT: portOf(`ws://${built.speechHost}`),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.process = child;
    let errors = '';
    child.stderr!.on(
      'data',
      (chunk: Buffer) => (errors = (errors + chunk.toString()).slice(-2000)),
    );
    await new Promise<void>((resolve, reject) => {
      child.stdout!.on('data', (chunk: Buffer) => {
        if (chunk.toString().includes('services ready')) resolve();
      });
      child.once('exit', (code) =>
        reject(new Error(`the local services ended (${code}) before they were ready: ${errors}`)),
      );
    });
    this.adminToken = readFileSync(join(this.dataDir, 'admin-token'), 'utf8').trim();
  }

  /** Stops the services and starts them again with another recognizer, keeping their data. */
  async restart(recognizer: RecognizerKind): Promise<void> {
    if (this.process) await stopProcess(this.process);
    await this.run(recognizer);
  }

  /** Calls an admin route; throws unless it answers 2xx. */
  async admin<T = unknown>(
    path: string,
    body?: unknown,
    method = body === undefined ? 'GET' : 'POST',
  ): Promise<T> {
    const response = await fetch(`${this.web}/__admin/${path}`, {
      method,
      headers: { 'x-admin-token': this.adminToken, 'content-type': 'application/json' },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`admin ${path} answered ${response.status}: ${text}`);
    return (text ? JSON.parse(text) : null) as T;
  }

  /** The backend's API keys: `anonKey` for clients, `serviceKey` for what only the operator may do. */
  backendKeys(): { anonKey: string; serviceKey: string } {
    return JSON.parse(readFileSync(join(this.dataDir, 'backend-keys.json'), 'utf8')) as {
      anonKey: string;
      serviceKey: string;
    };
  }

  /** The backend's public key, for clients such as supabase-js. */
  anonKey(): string {
    return this.backendKeys().anonKey;
  }

  /** Creates a user and signs in: the whole session, as the backend client stores it. */
  async signInSession(): Promise<{ access_token: string }> {
    const email = `listener${++this.users}-${Date.now()}@example.com`;
    const password = 'password-123';
    await this.admin('users', { email, password });
    const response = await fetch(`${this.backend}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: this.anonKey(), 'content-type': 'application/json' },
      body: JSON.stringify({ email, password }),
    });
    const session = (await response.json()) as { access_token?: string };
    if (!session.access_token) throw new Error(`sign-in failed: ${JSON.stringify(session)}`);
    return session as { access_token: string };
  }

  async stop(): Promise<void> {
    if (this.process) await stopProcess(this.process);
    this.process = null;
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}
