// The product's web origin: website pages, product API, update server and admin switches.
import { createServer, type Server } from 'node:http';
import type { Admin } from './admin.ts';
import { applyCors, sendJson, sendText } from './http.ts';
import { EXPOSED_HEADERS, type ProductApi } from './product.ts';
import type { Site } from './site.ts';
import type { UpdateServer } from './updates.ts';

export function createWebServer(
  product: ProductApi,
  site: Site,
  updates: UpdateServer,
  admin: Admin,
  origin: () => string,
  log: (line: string) => void,
): Server {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const path = url.pathname;
    const run = async () => {
      if (path.startsWith('/__admin/')) return admin.handle(req, res, path);
      if (path.startsWith('/api/')) {
        if (applyCors(req, res, EXPOSED_HEADERS)) return;
        return product.handle(req, res, path, origin());
      }
      if (path === '/downloads/latest.json') {
        const m = updates.manifest(origin());
        if (!m) {
          res.writeHead(204, { 'cache-control': 'no-store' });
          return void res.end();
        }
        return sendJson(res, 200, m, { 'cache-control': 'no-store' });
      }
      if (path.startsWith('/downloads/')) {
        const data = updates.file(decodeURIComponent(path.slice('/downloads/'.length)));
        if (!data) return sendText(res, 404, 'Not found');
        res.writeHead(200, {
          'content-type': 'application/octet-stream',
          'content-length': data.length,
        });
        return void res.end(data);
      }
      if (await site.handle(req, res, url)) return;
      if (path === '/') {
        res.writeHead(302, { location: '/login' });
        return void res.end();
      }
      sendText(res, 404, 'Not found');
    };
    run().catch((e: unknown) => {
      // the path only: queries may carry tokens
      log(`web: ${req.method} ${path} failed: ${e instanceof Error ? e.message : String(e)}`);
      if (!res.headersSent) sendJson(res, 500, { error: 'internal error' });
      else res.destroy();
    });
  });
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    if (url.pathname === '/api/deepgram/ws') product.handleRelayUpgrade(req, socket, head, url);
    else socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  });
  return server;
}
