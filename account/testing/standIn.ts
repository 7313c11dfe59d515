/**
 * The local backend stand-in, started in this process, and signed-in workspace parts over the real
 * backend client. Requests can be failed on purpose through `faults` (by URL part), to see what
 * the interface does when the network or the server lets it down.
 */
import WebSocket from 'ws';
import { createUiStore } from '../../common/uiStore';
import { createBackendClient, type BackendClient } from '../authClient';
import { createWorkspaceStore } from '../workspaceStore';

export type Fault = (
  url: string,
  init: RequestInit | undefined,
) => Response | Promise<Response> | Error | null;

export interface SignedIn {
  client: BackendClient;
  userId: string;
  accessToken: string;
  /** Requests sent by this client (method and URL), oldest first. */
  requests: string[];
  faults: Fault[];
  /** The window's stored session, shared by the windows of one sign-in. */
  storage: Map<string, string>;
}

/** The parts of the services' own test helper used here (it is typed by the services' project). */
export interface TestServices {
  origins: { web: string; backend: string };
  secrets: { anonKey: string };
  admin(path: string, body?: unknown, method?: string): Promise<{ status: number; body: unknown }>;
  signIn(email?: string): Promise<{ userId: string; accessToken: string; refreshToken: string }>;
  stop(): Promise<void>;
}

const SERVICES_HELPER = '../../services/test/helpers.ts';

export async function startStandIn(): Promise<TestServices> {
  const helper = (await import(/* @vite-ignore */ SERVICES_HELPER)) as {
    startTestServices(): Promise<TestServices>;
  };
  return helper.startTestServices();
}

export async function signedInClient(svc: TestServices, email?: string): Promise<SignedIn> {
  const { accessToken, refreshToken, userId } = await svc.signIn(email);
  const signedIn = clientOver(svc, new Map(), userId, accessToken);
  const { error } = await signedIn.client.auth.setSession({
    access_token: accessToken,
    refresh_token: refreshToken,
  });
  if (error) throw error;
  return signedIn;
}

/** Another window of the same sign-in: its own client over the same stored session. */
export function secondWindow(svc: TestServices, first: SignedIn): SignedIn {
  return clientOver(svc, first.storage, first.userId, first.accessToken);
}

function clientOver(
  svc: TestServices,
  storage: Map<string, string>,
  userId: string,
  accessToken: string,
): SignedIn {
  const requests: string[] = [];
  const faults: Fault[] = [];
  const client = createBackendClient({
    settings: { backendUrl: svc.origins.backend, backendPublicKey: svc.secrets.anonKey },
    insideShell: true,
    storage: {
      getItem: (k) => storage.get(k) ?? null,
      setItem: (k, v) => void storage.set(k, v),
      removeItem: (k) => void storage.delete(k),
    },
    webSocket: WebSocket,
    fetch: async (input, init) => {
      const url = String(input instanceof Request ? input.url : input);
      requests.push(`${init?.method ?? 'GET'} ${url}`);
      for (const fault of faults) {
        const outcome = fault(url, init);
        if (outcome instanceof Error) throw outcome;
        if (outcome) return outcome;
      }
      return fetch(input, init);
    },
  });
  return { client, userId, accessToken, requests, faults, storage };
}

export function workspaceFor(signedIn: SignedIn) {
  return createWorkspaceStore({ client: signedIn.client, ui: createUiStore(), log: quietLog });
}

const quietLog = { warn: () => {}, error: () => {} };

/** A JSON error answer as the table API gives it. */
export function failure(status: number, code = 'XX000', message = 'server error'): Response {
  return new Response(JSON.stringify({ code, message, details: null, hint: null }), {
    status,
    headers: { 'content-type': 'application/json' },
  });
}
