// The local services as their own process, on the addresses the application was built with (the
// build settings) and with a throwaway data folder; admin switches, signed-in users and backend
// clients of the tests' own. The data folder outlives a restart, so a user's token stays valid
// when the recognizer is switched.
import { spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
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

  static async start(recognizer: RecognizerKind = 'scripted'): Promise<LocalServices> {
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

  /**
   * Creates a user (a made-up address unless `email` is given) and signs in: the whole session,
   * as the backend client stores it.
   */
  async signInSession(email?: string): Promise<{ access_token: string }> {
    const account = {
      email: email ?? `listener${++this.users}-${Date.now()}@example.com`,
      password: 'password-123',
    };
    await this.admin('users', account);
    const response = await fetch(`${this.backend}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: this.anonKey(), 'content-type': 'application/json' },
      body: JSON.stringify(account),
    });
    const session = (await response.json()) as { access_token?: string };
    if (!session.access_token) throw new Error(`sign-in failed: ${JSON.stringify(session)}`);
    return session as { access_token: string };
  }

  /** A backend client of the tests' own, as another device would be: nothing stored, no refresh. */
  client() {
    return createClient(this.backend, this.anonKey(), {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket as never },
    });
  }

  /** Signs in as the website would and answers the "quillory://auth" link it hands to the app. */
  async signInLink(email: string, password: string): Promise<string> {
    const { data, error } = await this.client().auth.signInWithPassword({ email, password });
    if (error || !data.session) throw error ?? new Error('no session');
    const query = new URLSearchParams({
      access_token: data.session.access_token,
      refresh_token: data.session.refresh_token,
    });
    return `quillory://auth?${query}`;
  }

  async stop(): Promise<void> {
    if (this.process) await stopProcess(this.process);
    this.process = null;
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}
