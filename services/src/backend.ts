// The hosted backend's stand-in: one HTTP server for /auth/v1, /rest/v1 and /realtime/v1.
import type { Server } from 'node:http';
import type { AuthService } from './auth.ts';
import { applyCors } from './http.ts';
import type { RealtimeService } from './realtime.ts';
import type { RestService } from './rest.ts';
import { createGuardedServer, type Limits } from './server.ts';

export interface BackendServerParts {
  auth: AuthService;
  rest: RestService;
  realtime: RealtimeService;
  log: (line: string) => void;
  limits?: Partial<Limits>;
}

export function createBackendServer(parts: BackendServerParts): Server {
  const { auth, rest, realtime } = parts;
  return createGuardedServer({
    name: 'backend',
    routes: [...auth.routes('/auth/v1'), ...rest.routes('/rest/v1')],
    upgrades: [{ path: '/realtime/v1/websocket', handle: (...a) => realtime.handleUpgrade(...a) }],
    errorBody: (status, message) => ({
      code: status >= 500 ? 'XX000' : 'PGRST000',
      details: null,
      hint: null,
      message,
    }),
    before: (req, res) => applyCors(req, res, ['content-range', 'x-supabase-api-version']),
    log: parts.log,
    ...(parts.limits ? { limits: parts.limits } : {}),
  });
}
