// The hosted backend's stand-in: one HTTP server for /auth/v1, /rest/v1 and /realtime/v1.
import { createServer, type Server } from 'node:http';
import type { AuthService } from './auth.ts';
import { applyCors, sendJson } from './http.ts';
import type { RealtimeService } from './realtime.ts';
import type { RestService } from './rest.ts';

export function createBackendServer(
  auth: AuthService,
  rest: RestService,
  realtime: RealtimeService,
  log: (line: string) => void,
): Server {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    if (applyCors(req, res, ['content-range', 'x-supabase-api-version'])) return;
    const path = url.pathname;
    let work: Promise<void> | void;
    if (path.startsWith('/auth/v1/'))
      work = auth.handle(req, res, path.slice('/auth/v1'.length), url);
    else if (path.startsWith('/rest/v1/'))
      work = rest.handle(req, res, decodeURIComponent(path.slice('/rest/v1/'.length)), url);
    else return sendJson(res, 404, { message: 'no route matched' });
    Promise.resolve(work).catch((e: unknown) => {
      log(`backend: ${req.method} ${path} failed: ${e instanceof Error ? e.message : String(e)}`);
      if (!res.headersSent)
        sendJson(res, 500, { code: 'XX000', details: null, hint: null, message: 'internal error' });
      else res.destroy();
    });
  });
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    if (url.pathname === '/realtime/v1/websocket') realtime.handleUpgrade(req, socket, head, url);
    else socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  });
  return server;
}
