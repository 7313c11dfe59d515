// Reads the build settings for the interface and the shell. A development build takes them from
// the file the local services write at setup; QUILLORY_BUILD_SETTINGS names another file.
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { BuildSettings } from '../common/buildSettings';

const root = resolve(import.meta.dirname, '..');

export const DEFAULT_BUILD_SETTINGS: BuildSettings = {
  productWebOrigin: 'http://127.0.0.1:47800',
  apiBase: '',
  publicWebUrl: '',
  backendUrl: 'http://127.0.0.1:47801',
  backendPublicKey: '',
  speechHost: '127.0.0.1:47802',
  speechModel: '',
  updateEndpoint: 'http://127.0.0.1:47800/downloads/latest.json',
  updatePublicKey: '',
};

export function buildSettingsPath(): string {
  return resolve(root, process.env.QUILLORY_BUILD_SETTINGS ?? 'services/.data/build-settings.json');
}

export function loadBuildSettings(): BuildSettings {
  const path = buildSettingsPath();
  if (!existsSync(path)) return { ...DEFAULT_BUILD_SETTINGS };
  const fromFile = JSON.parse(readFileSync(path, 'utf8')) as Partial<BuildSettings>;
  const settings = { ...DEFAULT_BUILD_SETTINGS };
  for (const key of Object.keys(settings) as (keyof BuildSettings)[]) {
    const value = fromFile[key];
    if (typeof value === 'string') settings[key] = value;
  }
  return settings;
}
