import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { startServices, type Services } from '../src/app.ts';
import type { Limits } from '../src/server.ts';

export interface TestServices extends Services {
  dataDir: string;
  admin(path: string, body?: unknown, method?: string): Promise<{ status: number; body: any }>;
  client(): SupabaseClient;
  signIn(
    email?: string,
    password?: string,
  ): Promise<{ client: SupabaseClient; userId: string; accessToken: string; refreshToken: string }>;
  stop(): Promise<void>;
}

let counter = 0;

export async function startTestServices(
  siteDir = '/nonexistent-site-dir',
  limits?: Partial<Limits>,
): Promise<TestServices> {
  const dataDir = mkdtempSync(join(tmpdir(), 'quillory-services-'));
  const svc = await startServices(
    {
      dataDir,
      siteDir,
      host: '127.0.0.1',
      webPort: 0,
      backendPort: 0,
      speechPort: 0,
      ...(limits ? { limits } : {}),
    },
    () => {},
  );
  const t = svc as TestServices;
  t.dataDir = dataDir;
  t.admin = async (path, body, method = body === undefined ? 'GET' : 'POST') => {
    const res = await fetch(`${svc.origins.web}/__admin/${path}`, {
      method,
      headers: { 'x-admin-token': svc.adminToken, 'content-type': 'application/json' },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  };
  t.client = () =>
    createClient(svc.origins.backend, svc.secrets.anonKey, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket as never, heartbeatIntervalMs: 5000 },
    });
  t.signIn = async (email, password = 'password-123') => {
    const address = email ?? `user${++counter}-${Date.now()}@example.com`;
    if (
      !email ||
      !(await t.client().auth.signInWithPassword({ email: address, password })).data.session
    ) {
      const made = await t.admin('users', { email: address, password });
      if (made.status !== 201)
        throw new Error(`could not create user: ${JSON.stringify(made.body)}`);
    }
    const client = t.client();
    const { data, error } = await client.auth.signInWithPassword({ email: address, password });
    if (error || !data.session) throw new Error(`sign-in failed: ${error?.message}`);
    return {
      client,
      userId: data.user!.id,
      accessToken: data.session.access_token,
      refreshToken: data.session.refresh_token,
    };
  };
  t.stop = async () => {
    await svc.close();
    rmSync(dataDir, { recursive: true, force: true });
  };
  return t;
}

export { sleep, waitFor } from './wait.ts';

/** Sends raw bytes to a listener and gives back everything it answers before closing. */
export function rawRequest(port: number, text: string | Buffer, timeoutMs = 5000): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const chunks: Buffer[] = [];
    socket.setTimeout(timeoutMs, () => {
      socket.destroy();
      reject(new Error('no answer'));
    });
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', () => resolve(Buffer.concat(chunks).toString()));
    socket.on('close', () => resolve(Buffer.concat(chunks).toString()));
    socket.write(text);
  });
}

/** The status of a raw HTTP answer, 0 when the listener closed without one. */
export const statusOf = (answer: string) => Number(/^HTTP\/1\.1 (\d{3})/.exec(answer)?.[1] ?? 0);
