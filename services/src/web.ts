// The product's web origin: website pages, product API, update server and admin switches.
import type { Server } from 'node:http';
import type { Admin } from './admin.ts';
import { applyCors, sendJson, sendText } from './http.ts';
import { EXPOSED_HEADERS, type ProductApi } from './product.ts';
import { createGuardedServer, type Limits, type Route } from './server.ts';
import type { Site } from './site.ts';
import type { UpdateServer } from './updates.ts';

export interface WebServerParts {
  product: ProductApi;
  site: Site;
  updates: UpdateServer;
  admin: Admin;
  origin: () => string;
  log: (line: string) => void;
  limits?: Partial<Limits>;
}

export function createWebServer(parts: WebServerParts): Server {
  const { product, site, updates, admin, origin } = parts;
  const downloads: Route[] = [
    {
      // Public, like the manifest: the website's download buttons read it before any sign-in.
      method: 'GET',
      path: '/api/releases/version',
      handle: ({ res }) => {
        const latest = updates.latestRecord(origin());
        if (!latest) return sendJson(res, 404, { error: 'no release published' });
        sendJson(res, 200, latest, { 'cache-control': 'no-store' });
      },
    },
    {
      method: 'GET',
      path: '/downloads/latest.json',
      handle: ({ res }) => {
        const m = updates.manifest(origin());
        if (!m) {
          res.writeHead(204, { 'cache-control': 'no-store' });
          return void res.end();
        }
        sendJson(res, 200, m, { 'cache-control': 'no-store' });
      },
    },
    {
      method: 'GET',
      path: /^\/downloads\/(.+)$/,
      handle: ({ res, params }) => {
        const data = updates.file(params[0]!);
        if (!data) return sendText(res, 404, 'Not found');
        res.writeHead(200, {
          'content-type': 'application/octet-stream',
          'content-length': data.length,
        });
        res.end(data);
      },
    },
  ];
  const home: Route = {
    method: 'GET',
    path: '/',
    handle: ({ res }) => {
      res.writeHead(302, { location: '/login' });
      res.end();
    },
  };
  return createGuardedServer({
    name: 'web',
    routes: [...admin.routes(), ...product.routes(origin), ...downloads, ...site.routes(), home],
    upgrades: [{ path: '/api/deepgram/ws', handle: (...a) => product.handleRelayUpgrade(...a) }],
    errorBody: (_status, message) => ({ error: message }),
    before: (req, res, path) => path.startsWith('/api/') && applyCors(req, res, EXPOSED_HEADERS),
    log: parts.log,
    ...(parts.limits ? { limits: parts.limits } : {}),
  });
}
