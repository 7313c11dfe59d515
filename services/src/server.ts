// The one skeleton behind every listener: a route table, one error path, bounded resources, and a
// guard around each request, upgrade and WebSocket message, so that one bad caller only ever ends
// its own request or socket and the process keeps serving everyone else.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { Duplex } from 'node:stream';
import type { RawData, WebSocket } from 'ws';
import { DEFAULT_BODY_LIMIT, HttpError, limitBody, sendJson } from './http.ts';

export interface RouteContext {
  req: IncomingMessage;
  res: ServerResponse;
  url: URL;
  /** The decoded path. */
  path: string;
  /** Groups captured by a pattern route, decoded. */
  params: string[];
}

export interface Route {
  /** Any method when absent. */
  method?: string;
  /** An exact path, or a pattern whose groups become `params`. */
  path: string | RegExp;
  /** Largest body the route reads; the default is small. */
  bodyLimit?: number;
  handle(c: RouteContext): Promise<void> | void;
}

export interface UpgradeRoute {
  path: string;
  handle(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void;
}

export interface Limits {
  /** Open connections per listener; more are refused at once. */
  maxConnections: number;
  /** Time to receive a whole request (headers and body); slower ones answer 408. */
  requestTimeoutMs: number;
  headersTimeoutMs: number;
}

export const DEFAULT_LIMITS: Limits = {
  maxConnections: 256,
  requestTimeoutMs: 30_000,
  headersTimeoutMs: 10_000,
};

export interface ServerOptions {
  /** Names the listener in the log. */
  name: string;
  routes: Route[];
  upgrades?: UpgradeRoute[];
  /** This server's error body, in the form its clients read. */
  errorBody(status: number, message: string): unknown;
  /** Runs before routing; true when it has answered (CORS preflight). */
  before?(req: IncomingMessage, res: ServerResponse, path: string): boolean;
  log(line: string): void;
  limits?: Partial<Limits>;
}

/** Log text without control characters, so no caller can forge a log line. */
export const logSafe = (text: string) =>
  text.replace(
    /[\u0000-\u001f\u007f]/g,
    (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`,
  );

const describe = (e: unknown) => logSafe(e instanceof Error ? e.message : String(e));

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new HttpError(400, null);
  }
}

/** The request target as a URL; a target the URL parser refuses is the caller's fault. */
function parseTarget(raw: string | undefined): URL {
  try {
    return new URL(raw ?? '/', 'http://localhost');
  } catch {
    throw new HttpError(400, null);
  }
}

function match(routes: Route[], method: string, path: string): [Route, string[]] | null {
  for (const r of routes) {
    // a GET route answers HEAD too; the response then carries no body
    if (r.method && r.method !== method && !(method === 'HEAD' && r.method === 'GET')) continue;
    if (typeof r.path === 'string') {
      if (r.path === path) return [r, []];
      continue;
    }
    const m = r.path.exec(path);
    if (m) return [r, m.slice(1).map((p) => decode(p ?? ''))];
  }
  return null;
}

export function createGuardedServer(opts: ServerOptions): Server {
  const limits = { ...DEFAULT_LIMITS, ...opts.limits };
  const server = createServer({
    requestTimeout: limits.requestTimeoutMs,
    headersTimeout: limits.headersTimeoutMs,
    connectionsCheckingInterval: Math.min(1000, limits.headersTimeoutMs),
  });
  server.maxConnections = limits.maxConnections;

  const fail = (res: ServerResponse, method: string, path: string, e: unknown) => {
    if (!(e instanceof HttpError))
      opts.log(`${opts.name}: ${method} ${path} failed: ${describe(e)}`);
    if (res.headersSent) return void res.destroy();
    if (e instanceof HttpError)
      sendJson(res, e.status, e.body ?? opts.errorBody(e.status, 'bad request'), e.headers);
    else sendJson(res, 500, opts.errorBody(500, 'internal error'));
  };

  server.on('request', (req: IncomingMessage, res: ServerResponse) => {
    const method = req.method ?? 'GET';
    // the raw path only: queries may carry tokens
    const rawPath = logSafe((req.url ?? '/').split('?')[0] ?? '/').slice(0, 200);
    try {
      const url = parseTarget(req.url);
      if (opts.before?.(req, res, url.pathname)) return;
      const found = match(opts.routes, method, url.pathname);
      if (!found) throw new HttpError(404, opts.errorBody(404, 'Not found'));
      const [route, params] = found;
      limitBody(req, route.bodyLimit ?? DEFAULT_BODY_LIMIT);
      const done = route.handle({ req, res, url, path: url.pathname, params });
      if (done) done.catch((e: unknown) => fail(res, method, rawPath, e));
    } catch (e) {
      fail(res, method, rawPath, e);
    }
  });

  server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    socket.on('error', () => socket.destroy());
    try {
      const url = parseTarget(req.url);
      const route = opts.upgrades?.find((u) => u.path === url.pathname);
      if (!route) return refuseUpgrade(socket, 404, 'Not Found');
      route.handle(req, socket, head, url);
    } catch (e) {
      if (!(e instanceof HttpError)) opts.log(`${opts.name}: upgrade failed: ${describe(e)}`);
      refuseUpgrade(socket, e instanceof HttpError ? e.status : 400, 'Bad Request');
    }
  });
  return server;
}

/** Answers a WebSocket handshake with a plain HTTP refusal and closes the socket. */
export function refuseUpgrade(
  socket: Duplex,
  status: number,
  text: string,
  body?: Record<string, unknown>,
): void {
  if (socket.destroyed) return;
  const json = body ? JSON.stringify(body) : '';
  socket.end(
    `HTTP/1.1 ${status} ${text}\r\n${json ? 'Content-Type: application/json\r\n' : ''}Content-Length: ${Buffer.byteLength(json)}\r\nConnection: close\r\n\r\n${json}`,
  );
}

/** Handles a socket's messages; a message that throws closes that socket alone. */
export function onMessages(
  ws: WebSocket,
  log: (line: string) => void,
  name: string,
  handle: (data: RawData, binary: boolean) => void,
): void {
  ws.on('message', (data, binary) => {
    try {
      handle(data, binary);
    } catch (e) {
      log(`${name}: message failed: ${describe(e)}`);
      ws.close(1011, 'internal error');
    }
  });
}
