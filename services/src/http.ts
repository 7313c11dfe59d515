// Small helpers shared by the HTTP servers.
import type { IncomingMessage, ServerResponse } from 'node:http';

export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: unknown,
    readonly headers: Record<string, string> = {},
  ) {
    const b = (typeof body === 'object' && body ? body : {}) as Record<string, unknown>;
    super(String(b.message ?? b.msg ?? b.error ?? `HTTP ${status}`));
  }
}

/** Body limit of a request whose route names none: small, since most callers are unauthenticated. */
export const DEFAULT_BODY_LIMIT = 64 * 1024;
const bodyLimits = new WeakMap<IncomingMessage, number>();

/** Sets the body limit of one request (its route's). */
export function limitBody(req: IncomingMessage, bytes: number): void {
  bodyLimits.set(req, bytes);
}

/** Reads a request body up to the limit its route declared; larger bodies are refused unread. */
export async function readBody(req: IncomingMessage): Promise<Buffer> {
  const limit = bodyLimits.get(req) ?? DEFAULT_BODY_LIMIT;
  const tooLarge = () => new HttpError(413, { error: 'request body too large' });
  if (Number(req.headers['content-length'] ?? 0) > limit) throw tooLarge();
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > limit) throw tooLarge();
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks);
}

export async function readJson(
  req: IncomingMessage,
  onError: (message: string) => unknown,
): Promise<unknown> {
  const body = await readBody(req);
  if (body.length === 0) return undefined;
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    throw new HttpError(400, onError('request body is not valid JSON'));
  }
}

export function sendJson(
  res: ServerResponse,
  status: number,
  body: unknown,
  headers: Record<string, string> = {},
): void {
  const text = body === undefined ? '' : JSON.stringify(body);
  res.writeHead(status, {
    'content-type': 'application/json; charset=utf-8',
    'content-length': Buffer.byteLength(text),
    ...headers,
  });
  res.end(text);
}

export function sendText(
  res: ServerResponse,
  status: number,
  text: string,
  type = 'text/plain; charset=utf-8',
): void {
  res.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

export function bearerToken(req: IncomingMessage): string | null {
  const h = req.headers.authorization;
  if (!h) return null;
  const m = /^Bearer\s+(\S+)\s*$/i.exec(h);
  return m ? m[1] : null;
}

export function isLoopback(req: IncomingMessage): boolean {
  const a = req.socket.remoteAddress ?? '';
  return a === '127.0.0.1' || a === '::1' || a === '::ffff:127.0.0.1' || a.startsWith('127.');
}

/** Browser pages (the shell's own scheme, the website) call across origins with bearer tokens only. */
export function applyCors(
  req: IncomingMessage,
  res: ServerResponse,
  exposed: string[] = [],
): boolean {
  res.setHeader('access-control-allow-origin', '*');
  if (exposed.length) res.setHeader('access-control-expose-headers', exposed.join(', '));
  if (req.method === 'OPTIONS') {
    res.writeHead(204, {
      'access-control-allow-methods': 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS',
      'access-control-allow-headers':
        (req.headers['access-control-request-headers'] as string | undefined) ??
        'authorization, apikey, content-type, x-client-info, prefer, range, accept-profile, content-profile, x-supabase-api-version',
      'access-control-max-age': '600',
    });
    res.end();
    return true;
  }
  return false;
}

/** The caller's network address, for per-address limits. */
export function clientAddress(req: IncomingMessage): string {
  return req.socket.remoteAddress ?? '';
}
