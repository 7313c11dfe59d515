/**
 * Every published release, as the product API lists them: read defensively (an unreadable entry
 * or field is left out, never guessed) and kept in the order received.
 */
import { formatBuildSize } from '../../settings/versions';
import type { Platform } from '../../overlay_windows/platformCapabilities';

export interface ReleaseBuild {
  platform: string;
  label: string;
  url: string;
  sizeBytes?: number;
}

export interface ReleaseRecord {
  version: string;
  isLatest: boolean;
  pubDate?: string;
  notes?: string;
  builds: ReleaseBuild[];
}

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

function readBuild(value: unknown): ReleaseBuild | null {
  if (value === null || typeof value !== 'object') return null;
  const b = value as Record<string, unknown>;
  const url = text(b.url);
  if (!url || !/^https?:\/\//i.test(url)) return null;
  const size = b.sizeBytes;
  return {
    platform: text(b.platform) ?? '',
    label: text(b.label) ?? text(b.platform) ?? 'Download',
    url,
    ...(typeof size === 'number' && Number.isFinite(size) && size >= 0 ? { sizeBytes: size } : {}),
  };
}

function readRelease(value: unknown): ReleaseRecord | null {
  if (value === null || typeof value !== 'object') return null;
  const r = value as Record<string, unknown>;
  const version = text(r.version)?.trim();
  if (!version) return null;
  const pubDate = text(r.pubDate);
  const notes = text(r.notes);
  return {
    version,
    isLatest: r.isLatest === true,
    ...(pubDate ? { pubDate } : {}),
    ...(notes ? { notes } : {}),
    builds: Array.isArray(r.builds)
      ? r.builds.map(readBuild).filter((b): b is ReleaseBuild => b !== null)
      : [],
  };
}

/** The list in a "/api/releases/all" body; an unreadable body is an empty list. */
export function readReleaseList(body: unknown): ReleaseRecord[] {
  const versions = (body as { versions?: unknown } | null)?.versions;
  if (!Array.isArray(versions)) return [];
  return versions.map(readRelease).filter((r): r is ReleaseRecord => r !== null);
}

/** "Dec 15, 2026" in the user's locale, or "Date unknown". */
export function formatReleaseDate(pubDate: string | undefined, locale?: string): string {
  const time = pubDate ? Date.parse(pubDate) : NaN;
  if (!Number.isFinite(time)) return 'Date unknown';
  return new Date(time).toLocaleDateString(locale, {
    month: 'short',
    day: 'numeric',
    year: 'numeric',
  });
}

const PLATFORM_NAMES: Record<Platform, string> = { macos: 'macOS', linux: 'Linux' };

/** The screen's caption, naming the platform this copy runs on. */
export function releasesCaption(platform: Platform): string {
  return `Every published ${PLATFORM_NAMES[platform]} build — grab an older one if a new release regresses something for you`;
}

/**
 * A build's link text: its label without the name of the platform this copy runs on (the caption
 * says it already; other platforms' builds keep theirs), then its size when known.
 */
export function buildLinkText(build: ReleaseBuild, platform: Platform): string {
  const label = build.label.replace(`${PLATFORM_NAMES[platform]} — `, '');
  return build.sizeBytes === undefined ? label : `${label} ${formatBuildSize(build.sizeBytes)}`;
}

/** Asks the product API for the list; any failure answers an empty list. */
export async function fetchReleaseList(
  apiFetch: (path: string, init?: RequestInit) => Promise<Response>,
): Promise<ReleaseRecord[]> {
  try {
    const response = await apiFetch('/api/releases/all', { cache: 'no-store' });
    if (!response.ok) return [];
    return readReleaseList(await response.json());
  } catch {
    return [];
  }
}
