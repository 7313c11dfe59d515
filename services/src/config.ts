// Start-up options and the data folder: secrets, keys and the generated build settings.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BuildSettings } from '../../common/buildSettings.ts';
import { signJwt } from './jwt.ts';
import type { Limits } from './server.ts';
import { parseRecognizerKind, type RecognizerKind } from './recognizers/index.ts';
import {
  generateKeyPair,
  parseSecretKeyFile,
  publicKeyFile,
  secretKeyFile,
  type MinisignKeyPair,
} from './minisign.ts';

export const SERVICES_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const REPO_DIR = resolve(SERVICES_DIR, '..');

export interface Options {
  dataDir: string;
  siteDir: string;
  host: string;
  webPort: number;
  backendPort: number;
  speechPort: number;
  /** Listener limits; tests shorten them. */
  limits?: Partial<Limits>;
  /** Speech streams' recognizer; scripted when absent. */
  recognizer?: RecognizerKind;
}

function port(value: string | undefined, fallback: number, name: string): number {
  if (value === undefined || value === '') return fallback;
  const n = Number(value);
  if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error(`${name} must be a port number`);
  return n;
}

export function optionsFromEnv(env: NodeJS.ProcessEnv = process.env): Options {
  return {
    dataDir: resolve(env.QUILLORY_SERVICES_DATA || join(SERVICES_DIR, '.data')),
    siteDir: resolve(env.QUILLORY_SITE_DIR || join(REPO_DIR, 'build', 'site')),
    host: '127.0.0.1',
    webPort: port(env.QUILLORY_WEB_PORT, 47800, 'QUILLORY_WEB_PORT'),
    backendPort: port(env.QUILLORY_BACKEND_PORT, 47801, 'QUILLORY_BACKEND_PORT'),
    speechPort: port(env.QUILLORY_SPEECH_PORT, 47802, 'QUILLORY_SPEECH_PORT'),
    recognizer: parseRecognizerKind(env.QUILLORY_SPEECH_RECOGNIZER),
  };
}

export interface Secrets {
  jwtSecret: string;
  anonKey: string;
  serviceKey: string;
  updateKeys: MinisignKeyPair;
  updatePublicKeyFile: string;
}

function writeSecret(path: string, content: string): void {
  writeFileSync(path, content, { mode: 0o600 });
  chmodSync(path, 0o600);
}

const TEN_YEARS = 10 * 365 * 24 * 3600;
/** A 20-character project reference, as hosted projects have; it makes the public key 208 characters long. */
const PROJECT_REF = 'quillorylocalproject';

/**
 * Creates what is missing in the data folder (JWT secret, backend keys, update key pair) and
 * returns the secrets. Existing secrets are kept, so the build settings stay valid across starts.
 */
export function ensureSecrets(dataDir: string): Secrets {
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const secretPath = join(dataDir, 'jwt-secret');
  if (!existsSync(secretPath)) writeSecret(secretPath, randomBytes(48).toString('base64url'));
  const jwtSecret = readFileSync(secretPath, 'utf8').trim();

  const keysPath = join(dataDir, 'backend-keys.json');
  let keys: { anonKey: string; serviceKey: string } | undefined;
  if (existsSync(keysPath)) keys = JSON.parse(readFileSync(keysPath, 'utf8'));
  if (!keys) {
    const iat = Math.floor(Date.now() / 1000);
    keys = {
      anonKey: signJwt(
        { iss: 'supabase', ref: PROJECT_REF, role: 'anon', iat, exp: iat + TEN_YEARS },
        jwtSecret,
      ),
      serviceKey: signJwt(
        { iss: 'supabase', ref: PROJECT_REF, role: 'service_role', iat, exp: iat + TEN_YEARS },
        jwtSecret,
      ),
    };
    writeSecret(keysPath, JSON.stringify(keys, null, 2) + '\n');
  }

  const skPath = join(dataDir, 'update-signing.key');
  const pkPath = join(dataDir, 'update-signing.pub');
  if (!existsSync(skPath)) {
    const kp = generateKeyPair();
    writeSecret(skPath, secretKeyFile(kp));
    writeFileSync(pkPath, publicKeyFile(kp));
  }
  const updateKeys = parseSecretKeyFile(readFileSync(skPath, 'utf8'));
  const updatePublicKeyFile = publicKeyFile(updateKeys);
  if (!existsSync(pkPath)) writeFileSync(pkPath, updatePublicKeyFile);
  return { jwtSecret, ...keys, updateKeys, updatePublicKeyFile };
}

/** The file the interface and the shell are built with; its fields are the interface's. */
export type BuildSettingsFile = BuildSettings;

export function buildSettings(opts: Options, secrets: Secrets): BuildSettingsFile {
  const productWebOrigin = `http://${opts.host}:${opts.webPort}`;
  return {
    productWebOrigin,
    apiBase: '',
    publicWebUrl: '',
    backendUrl: `http://${opts.host}:${opts.backendPort}`,
    backendPublicKey: secrets.anonKey,
    speechHost: `${opts.host}:${opts.speechPort}`,
    speechModel: '',
    updateEndpoint: `${productWebOrigin}/downloads/latest.json`,
    updatePublicKey: Buffer.from(secrets.updatePublicKeyFile).toString('base64'),
  };
}

export function writeBuildSettings(opts: Options, secrets: Secrets): string {
  const path = join(opts.dataDir, 'build-settings.json');
  writeFileSync(path, JSON.stringify(buildSettings(opts, secrets), null, 2) + '\n');
  return path;
}
