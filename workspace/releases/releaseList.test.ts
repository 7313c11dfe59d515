import { describe, expect, it } from 'vitest';
import {
  buildLinkText,
  fetchReleaseList,
  formatReleaseDate,
  readReleaseList,
  releasesCaption,
} from './releaseList';

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

const APPLE_BUILD = {
  platform: 'darwin-aarch64',
  label: 'macOS — Apple silicon',
  url: 'https://x.example/a.dmg',
  sizeBytes: 94371840,
};

describe('the release list', () => {
  it('keeps the order received and leaves out what it cannot read', () => {
    const list = readReleaseList({
      versions: [
        { version: '1.0.0', isLatest: false, builds: [] },
        {
          version: '1.2.0',
          isLatest: true,
          pubDate: '2026-12-01T10:00:00Z',
          notes: 'Faster',
          builds: [APPLE_BUILD, { platform: 'evil', label: 'Click', url: 'javascript:alert(1)' }],
        },
        { isLatest: true },
        { version: '1.1.0', isLatest: 'yes', pubDate: 42 },
      ],
    });
    expect(list.map((r) => [r.version, r.isLatest])).toEqual([
      ['1.0.0', false],
      ['1.2.0', true],
      ['1.1.0', false],
    ]);
    expect(list[1]).toEqual({
      version: '1.2.0',
      isLatest: true,
      pubDate: '2026-12-01T10:00:00Z',
      notes: 'Faster',
      builds: [APPLE_BUILD],
    });
    expect(list[2]).toEqual({ version: '1.1.0', isLatest: false, builds: [] });
  });

  it.each([null, {}, { versions: 'no' }, []])('is empty for the body %j', (body) => {
    expect(readReleaseList(body)).toEqual([]);
  });

  it('is empty when the request fails or answers an error', async () => {
    expect(await fetchReleaseList(async () => json({ error: 'x' }, 500))).toEqual([]);
    expect(await fetchReleaseList(async () => Promise.reject(new TypeError('offline')))).toEqual(
      [],
    );
    expect(await fetchReleaseList(async () => new Response('not json'))).toEqual([]);
    const asked: string[] = [];
    const list = await fetchReleaseList(async (path) => {
      asked.push(path);
      return json({ versions: [{ version: '2.0.0', isLatest: true, builds: [] }] });
    });
    expect(asked).toEqual(['/api/releases/all']);
    expect(list).toHaveLength(1);
  });
});

describe('a release row shows', () => {
  it.each([
    ['2026-12-15T08:00:00Z', 'Dec 15, 2026'],
    [undefined, 'Date unknown'],
    ['soon', 'Date unknown'],
  ])('the date %s as %s', (pubDate, text) => {
    expect(formatReleaseDate(pubDate, 'en-US')).toBe(text);
  });

  const apple = {
    platform: 'p',
    label: 'macOS — Apple silicon',
    url: 'https://x',
    sizeBytes: 1610612736,
  };
  const intel = { platform: 'p', label: 'macOS — Intel', url: 'https://x', sizeBytes: 94371840 };
  const linux = { platform: 'p', label: 'Linux — x86_64', url: 'https://x' };
  it.each([
    ['macos', apple, 'Apple silicon 1.5 GB'],
    ['macos', intel, 'Intel 90 MB'],
    ['macos', linux, 'Linux — x86_64'],
    // On Linux the caption names Linux, and a macOS build keeps its platform's name.
    ['linux', linux, 'x86_64'],
    ['linux', apple, 'macOS — Apple silicon 1.5 GB'],
  ] as const)('on %s, the build link %o as %s', (platform, build, text) => {
    expect(buildLinkText(build, platform)).toBe(text);
  });

  it('a caption naming the platform in use', () => {
    expect(releasesCaption('macos')).toBe(
      'Every published macOS build — grab an older one if a new release regresses something for you',
    );
    expect(releasesCaption('linux')).toMatch(/^Every published Linux build — /);
  });
});
