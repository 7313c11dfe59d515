import { describe, expect, it } from 'vitest';
import { createLatestReleaseSource, FALLBACK_RELEASE } from './latestRelease';

const RELEASE = {
  version: '1.0.1',
  tag: 'v1.0.1',
  macDownloadUrl: 'https://p.example/a.dmg',
  macIntelDownloadUrl: 'https://p.example/i.dmg',
  winDownloadUrl: 'https://p.example/w.exe',
  source: 'releases',
};

function sourceAnswering(answers: (() => Response | Promise<Response>)[]) {
  const asked: string[] = [];
  const source = createLatestReleaseSource(
    () => 'http://127.0.0.1:47800/api/releases/version',
    async (url) => {
      asked.push(url);
      return answers.shift()!();
    },
  );
  return { source, asked };
}

describe('the latest release', () => {
  it('is asked of the product origin once; callers share the request and its answer', async () => {
    const { source, asked } = sourceAnswering([() => Response.json(RELEASE)]);
    const [a, b] = await Promise.all([source.load(), source.load()]);
    expect(a).toEqual(RELEASE);
    expect(b).toEqual(RELEASE);
    expect(await source.load()).toEqual(RELEASE);
    expect(asked).toEqual(['http://127.0.0.1:47800/api/releases/version']);
  });

  it.each([
    ['an error status', () => Response.json(RELEASE, { status: 404 })],
    ['a missing download address', () => Response.json({ ...RELEASE, winDownloadUrl: undefined })],
    ['a body that is not JSON', () => new Response('<html>')],
    ['a failed request', () => Promise.reject(new TypeError('offline'))],
  ])('keeps the fallback after %s, and asks again later', async (_name, answer) => {
    const { source, asked } = sourceAnswering([answer, () => Response.json(RELEASE)]);
    expect(await source.load()).toBeNull();
    expect(source.cached()).toBeNull();
    expect(await source.load()).toEqual(RELEASE);
    expect(asked).toHaveLength(2);
  });

  it('falls back to the build version with the website download names', () => {
    expect(FALLBACK_RELEASE).toMatchObject({ version: '1.0.0', tag: 'v1.0.0', source: 'fallback' });
    expect(FALLBACK_RELEASE.macDownloadUrl).toMatch(/\/downloads\/Quillory_1\.0\.0_aarch64\.dmg$/);
    expect(FALLBACK_RELEASE.winDownloadUrl).toMatch(
      /\/downloads\/Quillory_1\.0\.0_x64-setup\.exe$/,
    );
  });
});
