// HS256 JSON Web Tokens, the form the backend's access tokens and public key take.
import { createHmac, timingSafeEqual } from 'node:crypto';

export type Claims = Record<string, unknown> & { exp?: number; iat?: number };

function b64url(data: Buffer | string): string {
  return Buffer.from(data).toString('base64url');
}

export function signJwt(claims: Claims, secret: string): string {
  const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(claims));
  const sig = createHmac('sha256', secret).update(`${header}.${body}`).digest('base64url');
  return `${header}.${body}.${sig}`;
}

/** A token part: base64url JSON that must be a plain object, never null, an array or a scalar. */
function decodeObject(part: string): Record<string, unknown> | null {
  try {
    const v: unknown = JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
    return v !== null && typeof v === 'object' && !Array.isArray(v)
      ? (v as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export type VerifyResult = { ok: true; claims: Claims } | { ok: false; reason: string };

/** Checks signature, algorithm and expiry. `nowSec` is injectable for tests. */
export function verifyJwt(
  token: unknown,
  secret: string,
  nowSec = Date.now() / 1000,
): VerifyResult {
  if (typeof token !== 'string') return { ok: false, reason: 'malformed' };
  const parts = token.split('.');
  if (parts.length !== 3) return { ok: false, reason: 'malformed' };
  const [h, b, s] = parts as [string, string, string];
  const header = decodeObject(h);
  const claims = decodeObject(b) as Claims | null;
  if (!header || !claims) return { ok: false, reason: 'malformed' };
  if (header.alg !== 'HS256') return { ok: false, reason: 'unsupported algorithm' };
  if (claims.exp !== undefined && typeof claims.exp !== 'number')
    return { ok: false, reason: 'malformed' };
  const expected = createHmac('sha256', secret).update(`${h}.${b}`).digest();
  const given = Buffer.from(s, 'base64url');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    return { ok: false, reason: 'bad signature' };
  }
  if (claims.exp !== undefined && claims.exp <= nowSec) return { ok: false, reason: 'expired' };
  return { ok: true, claims };
}
