import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { rolldown } from 'rolldown';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { loadBuildSettings } from './scripts/buildSettings.ts';

const assets = resolve(import.meta.dirname, 'assets');

/** Emits "/boot.js": the page boot step as one classic script, run before any module script. */
function pageBootScript(): Plugin {
  return {
    name: 'quillory-page-boot',
    apply: 'build',
    async generateBundle() {
      const bundle = await rolldown({ input: resolve(assets, 'boot-entry.ts'), logLevel: 'warn' });
      const { output } = await bundle.generate({ format: 'iife', minify: true });
      await bundle.close();
      this.emitFile({ type: 'asset', fileName: 'boot.js', source: output[0].code });
    },
  };
}

const buildSettings = loadBuildSettings();

/** Writes the resolved settings beside the site, for the shell's build (its page policy). */
function buildSettingsFile(): Plugin {
  return {
    name: 'quillory-build-settings',
    apply: 'build',
    closeBundle() {
      const dir = resolve(import.meta.dirname, 'build');
      mkdirSync(dir, { recursive: true });
      writeFileSync(resolve(dir, 'build-settings.json'), JSON.stringify(buildSettings, null, 2));
    },
  };
}

export default defineConfig({
  root: assets,
  base: '/',
  publicDir: resolve(assets, 'public'),
  plugins: [react(), pageBootScript(), buildSettingsFile()],
  define: {
    __QUILLORY_BUILD_SETTINGS__: JSON.stringify(buildSettings),
    // Diagnostic switches a build may turn on (only these two, never the whole environment).
    ...Object.fromEntries(
      ['QUILLORY_LIVE_FLOW_LOG', 'VELMO_LIVE_FLOW_LOG']
        .filter((name) => process.env[name] !== undefined)
        .map((name) => [`import.meta.env.${name}`, JSON.stringify(process.env[name])]),
    ),
  },
  build: {
    outDir: resolve(import.meta.dirname, 'build/site'),
    emptyOutDir: true,
    // The shell's web engine is Chromium 102.
    target: 'chrome102',
    cssTarget: 'chrome102',
    modulePreload: { polyfill: false },
    assetsDir: 'static',
    rolldownOptions: {
      input: {
        desktop: resolve(assets, 'desktop.html'),
        desktopAuth: resolve(assets, 'desktop-auth.html'),
        desktopAuthSuccess: resolve(assets, 'desktop-auth/success.html'),
        notFound: resolve(assets, '404.html'),
      },
    },
  },
  test: {
    root: import.meta.dirname,
    include: [
      '{overlay_windows,audio,answers,live_overlay,account,workspace,settings,common,assets}/**/*.test.{ts,tsx}',
    ],
    environment: 'node',
    restoreMocks: true,
  },
});
