// The website's part in sign-in: a plain local sign-in and sign-up form at /login, and the
// hand-off pages of the interface build (/desktop-auth, /desktop-auth/success) with their assets.
import { existsSync, readFileSync, statSync } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import type { AuthService } from './auth.ts';
import { HttpError, clientAddress, readBody, sendText } from './http.ts';
import type { Route, RouteContext } from './server.ts';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.json': 'application/json',
  '.map': 'application/json',
  '.wasm': 'application/wasm',
};

/** Every page of the sign-in: never cached, never framed, never sniffed, no referrer. */
const PAGE_HEADERS = {
  'cache-control': 'no-store',
  'referrer-policy': 'no-referrer',
  'x-frame-options': 'DENY',
  'x-content-type-options': 'nosniff',
};
// The form page has inline styles and no scripts; the built pages load their own scripts and
// styles and reach the backend for the browser-side session.
const FORM_POLICY =
  "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
const BUILD_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; connect-src 'self' http: https: ws: wss:; frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function page(title: string, body: string): string {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<title>${esc(title)}</title><style>
body{font-family:system-ui,sans-serif;background:#0f0f10;color:#eee;display:flex;justify-content:center;padding-top:10vh;margin:0}
main{width:340px}h1{font-size:20px}label{display:block;margin:12px 0 4px;font-size:13px;color:#bbb}
input{width:100%;box-sizing:border-box;padding:8px;border-radius:6px;border:1px solid #444;background:#1a1a1c;color:#eee}
.row{display:flex;gap:8px;margin-top:16px}button{flex:1;padding:9px;border-radius:6px;border:0;cursor:pointer}
button[value=signin]{background:#e6e6e6;color:#111}button[value=signup]{background:#2a2a2e;color:#eee}
.error{background:#4a1616;border:1px solid #a33;padding:8px;border-radius:6px;font-size:13px}
p.note{font-size:12px;color:#888}</style></head><body><main>${body}</main></body></html>`;
}

export function loginPage(source: string | null, error?: string, email = ''): string {
  return page(
    'Sign in — Quillory',
    `<h1>Sign in to Quillory</h1>${error ? `<p class="error" role="alert">${esc(error)}</p>` : ''}
<form method="post" action="/login${source ? `?source=${encodeURIComponent(source)}` : ''}">
<label for="email">E-mail</label><input id="email" name="email" type="email" autocomplete="username" required value="${esc(email)}">
<label for="password">Password</label><input id="password" name="password" type="password" autocomplete="current-password" required minlength="6">
<div class="row"><button type="submit" name="action" value="signin">Sign in</button><button type="submit" name="action" value="signup">Create account</button></div>
</form><p class="note">Local development sign-in. ${source === 'desktop' ? 'After signing in you are sent back to the desktop app.' : ''}</p>`,
  );
}

export class Site {
  constructor(
    private siteDir: string,
    private auth: AuthService,
    private webOrigin: () => string,
  ) {}

  routes(): Route[] {
    const file =
      (rel: string) =>
      ({ res }: RouteContext) =>
        void this.file(res, rel);
    return [
      {
        method: 'GET',
        path: '/login',
        handle: ({ res, url }) => this.html(res, 200, loginPage(url.searchParams.get('source'))),
      },
      { method: 'POST', path: '/login', handle: ({ req, res, url }) => this.login(req, res, url) },
      { method: 'GET', path: /^\/desktop-auth\/?$/, handle: file('desktop-auth.html') },
      {
        method: 'GET',
        path: /^\/desktop-auth\/success\/?$/,
        handle: file(join('desktop-auth', 'success.html')),
      },
      {
        method: 'GET',
        path: /^\/(boot\.js|logo-icon\.svg|(?:static|assets|fonts)\/.+)$/,
        handle: ({ res, params }) => void this.file(res, params[0]!),
      },
    ];
  }

  private html(res: ServerResponse, status: number, html: string): void {
    for (const [name, value] of Object.entries(PAGE_HEADERS)) res.setHeader(name, value);
    res.setHeader('content-security-policy', FORM_POLICY);
    // the form posts to its own origin, which checks the Origin header: browsers send "null"
    // there under "no-referrer", so this page keeps the referrer within its origin
    res.setHeader('referrer-policy', 'same-origin');
    sendText(res, status, html, 'text/html; charset=utf-8');
  }

  private async login(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    // the form only accepts posts from its own page
    const origin = req.headers.origin;
    if (origin && origin !== this.webOrigin())
      return this.html(res, 403, page('Forbidden', '<p>Cross-site sign-in refused.</p>'));
    const form = new URLSearchParams((await readBody(req)).toString('utf8'));
    const email = (form.get('email') ?? '').trim();
    const password = form.get('password') ?? '';
    const source = url.searchParams.get('source');
    try {
      const session =
        form.get('action') === 'signup'
          ? this.auth.startSession(await this.auth.createUser(email, password))
          : await this.auth.signInWithPassword(email, password, clientAddress(req));
      if (source === 'desktop') {
        const q = new URLSearchParams({
          access_token: session.access_token,
          refresh_token: session.refresh_token,
        });
        res.writeHead(303, { ...PAGE_HEADERS, location: `/desktop-auth/success?${q}` });
        return void res.end();
      }
      this.html(
        res,
        200,
        page(
          'Signed in',
          `<h1>Signed in</h1><p>You are signed in as ${esc(session.user.email)}.</p>`,
        ),
      );
    } catch (e) {
      const msg = e instanceof HttpError ? e.message : 'Sign-in failed';
      this.html(res, 400, loginPage(source, msg, email));
    }
  }

  private file(res: ServerResponse, rel: string): boolean {
    if (!existsSync(this.siteDir)) {
      this.html(
        res,
        503,
        page(
          'Not built',
          '<h1>The interface is not built</h1><p>Build the interface first; these pages come from its output folder.</p>',
        ),
      );
      return true;
    }
    const root = normalize(this.siteDir + sep);
    const full = normalize(join(root, rel));
    if (!full.startsWith(root) || rel.split(/[\\/]/).includes('..')) {
      sendText(res, 404, 'Not found');
      return true;
    }
    if (!existsSync(full) || !statSync(full).isFile()) {
      if (rel.endsWith('.html')) {
        this.html(
          res,
          503,
          page(
            'Not built',
            `<h1>The interface is not built</h1><p>${esc(rel)} is missing from the interface build output.</p>`,
          ),
        );
      } else sendText(res, 404, 'Not found');
      return true;
    }
    const data = readFileSync(full);
    res.writeHead(200, {
      'content-type': TYPES[extname(full)] ?? 'application/octet-stream',
      'content-length': data.length,
      ...(rel.endsWith('.html')
        ? { ...PAGE_HEADERS, 'content-security-policy': BUILD_POLICY }
        : { 'cache-control': 'public, max-age=300', 'x-content-type-options': 'nosniff' }),
    });
    res.end(data);
    return true;
  }
}
