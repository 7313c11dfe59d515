/**
 * The newest published release, as the sidebar's "Update available" notice and the download
 * links use it. It is asked of the product's web origin (the application's own origin serves only
 * its embedded pages), once per page, with the build's own version as the answer until then.
 */
import { useEffect, useState } from 'react';
import { version as packageVersion } from '../../package.json';
import { getApiUrl, getPublicWebUrl } from '../../answers/apiClient';

export interface LatestRelease {
  version: string;
  tag: string;
  macDownloadUrl: string;
  macIntelDownloadUrl: string;
  winDownloadUrl: string;
  source: string;
}

/** This interface build's version. */
export const APP_VERSION: string = packageVersion;

export function fallbackDownloadUrls(origin: string, version: string) {
  return {
    macDownloadUrl: `${origin}/downloads/Quillory_${version}_aarch64.dmg`,
    macIntelDownloadUrl: `${origin}/downloads/Quillory_${version}_x64.dmg`,
    winDownloadUrl: `${origin}/downloads/Quillory_${version}_x64-setup.exe`,
  };
}

export const {
  macDownloadUrl: MAC_ARM_DOWNLOAD_URL,
  macIntelDownloadUrl: MAC_INTEL_DOWNLOAD_URL,
  winDownloadUrl: WIN_DOWNLOAD_URL,
} = fallbackDownloadUrls(getPublicWebUrl(), APP_VERSION);

export const FALLBACK_RELEASE: LatestRelease = {
  version: APP_VERSION,
  tag: `v${APP_VERSION}`,
  macDownloadUrl: MAC_ARM_DOWNLOAD_URL,
  macIntelDownloadUrl: MAC_INTEL_DOWNLOAD_URL,
  winDownloadUrl: WIN_DOWNLOAD_URL,
  source: 'fallback',
};

const REQUIRED = ['version', 'macDownloadUrl', 'macIntelDownloadUrl', 'winDownloadUrl'] as const;

function readRelease(body: unknown): LatestRelease | null {
  if (body === null || typeof body !== 'object') return null;
  const b = body as Record<string, unknown>;
  if (REQUIRED.some((key) => typeof b[key] !== 'string' || !b[key])) return null;
  const version = b.version as string;
  return {
    version,
    tag: typeof b.tag === 'string' && b.tag ? b.tag : `v${version.replace(/^[vV]/, '')}`,
    macDownloadUrl: b.macDownloadUrl as string,
    macIntelDownloadUrl: b.macIntelDownloadUrl as string,
    winDownloadUrl: b.winDownloadUrl as string,
    source: typeof b.source === 'string' ? b.source : 'api',
  };
}

/**
 * Asks `url` once for the latest release; callers share the request in flight and the cached
 * answer. A failure keeps the fallback and lets a later caller ask again.
 */
export function createLatestReleaseSource(
  url: () => string,
  fetchJson: (url: string) => Promise<Response> = (u) =>
    globalThis.fetch(u, { headers: { Accept: 'application/json' }, cache: 'no-store' }),
) {
  let cached: LatestRelease | null = null;
  let inFlight: Promise<LatestRelease | null> | null = null;

  async function ask(): Promise<LatestRelease | null> {
    try {
      const response = await fetchJson(url());
      if (!response.ok) return null;
      return readRelease(await response.json());
    } catch {
      return null;
    }
  }

  return {
    cached: () => cached,
    load(): Promise<LatestRelease | null> {
      if (cached) return Promise.resolve(cached);
      inFlight ??= ask().then((release) => {
        inFlight = null;
        if (release) cached = release;
        return release;
      });
      return inFlight;
    },
  };
}

export type LatestReleaseSource = ReturnType<typeof createLatestReleaseSource>;

const pageSource = createLatestReleaseSource(() => getApiUrl('/api/releases/version'));

export function useLatestRelease(source: LatestReleaseSource = pageSource): LatestRelease {
  const [release, setRelease] = useState(() => source.cached() ?? FALLBACK_RELEASE);
  useEffect(() => {
    if (source.cached()) return;
    let live = true;
    void source.load().then((found) => {
      if (live && found) setRelease(found);
    });
    return () => {
      live = false;
    };
  }, [source]);
  return release;
}
