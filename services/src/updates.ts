// Update server: the signed manifest at /downloads/latest.json, the packages it names and the
// release list. Packages are signed at publication with the update key in the data folder.
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join, basename } from 'node:path';
import { gzipSync } from 'node:zlib';
import { signFile, type MinisignKeyPair } from './minisign.ts';

export const DEFAULT_PLATFORM = 'linux-x86_64';
const VERSION_RE = /^\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?$/;
const PLATFORM_RE = /^[a-z0-9]+-[a-z0-9_]+$/;

export interface Build {
  platform: string;
  file: string;
  size: number;
  signature: string; // Base64 of the signature file
}

export interface Release {
  version: string;
  notes: string;
  pubDate: string;
  builds: Build[];
}

/** A minimal ustar archive of small text files. */
export function tarGz(files: Record<string, string>): Buffer {
  const blocks: Buffer[] = [];
  for (const [name, content] of Object.entries(files)) {
    const data = Buffer.from(content);
    const h = Buffer.alloc(512);
    h.write(name, 0, 100);
    h.write('0000644\0', 100);
    h.write('0000000\0', 108);
    h.write('0000000\0', 116);
    h.write(data.length.toString(8).padStart(11, '0') + '\0', 124);
    h.write(
      Math.floor(Date.now() / 1000)
        .toString(8)
        .padStart(11, '0') + '\0',
      136,
    );
    h.write('        ', 148);
    h.write('0', 156);
    h.write('ustar\0', 257);
    h.write('00', 263);
    let sum = 0;
    for (const b of h) sum += b;
    h.write(sum.toString(8).padStart(6, '0') + '\0 ', 148);
    blocks.push(h, data, Buffer.alloc((512 - (data.length % 512)) % 512));
  }
  blocks.push(Buffer.alloc(1024));
  return gzipSync(Buffer.concat(blocks));
}

export class UpdateServer {
  private releases: Release[] = [];
  /** When set, the manifest answers 204 (no update published). */
  noUpdate = false;
  private dir: string;

  constructor(
    dataDir: string,
    private keys: MinisignKeyPair,
  ) {
    this.dir = join(dataDir, 'downloads');
    mkdirSync(this.dir, { recursive: true });
    this.reset();
  }

  reset(): void {
    this.releases = [];
    this.noUpdate = false;
    this.publish({ version: '1.0.0', notes: 'First local release.' });
  }

  publish(input: {
    version: string;
    notes?: string;
    platforms?: string[];
    packageBytes?: Buffer;
  }): Release {
    if (!VERSION_RE.test(input.version)) throw new Error('version must look like 1.2.3');
    const platforms = input.platforms ?? [DEFAULT_PLATFORM];
    if (platforms.some((p) => !PLATFORM_RE.test(p)))
      throw new Error('platform keys look like linux-x86_64');
    const builds = platforms.map((platform) => {
      const file = `Quillory_${input.version}_${platform}.tar.gz`;
      const bytes =
        input.packageBytes ??
        tarGz({
          'quillory-update/VERSION': `${input.version}\n`,
          'quillory-update/README.txt': `Quillory ${input.version} for ${platform}, published by the local update server.\n`,
        });
      writeFileSync(join(this.dir, file), bytes);
      const sig = signFile(
        this.keys,
        bytes,
        `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${file}\thashed`,
      );
      writeFileSync(join(this.dir, `${file}.sig`), sig);
      return { platform, file, size: bytes.length, signature: Buffer.from(sig).toString('base64') };
    });
    const release: Release = {
      version: input.version,
      notes: input.notes ?? `Quillory ${input.version}`,
      pubDate: new Date().toISOString(),
      builds,
    };
    this.releases = this.releases.filter((r) => r.version !== release.version);
    this.releases.unshift(release);
    return release;
  }

  latest(): Release | null {
    return this.releases[0] ?? null;
  }

  manifest(origin: string): Record<string, unknown> | null {
    const r = this.latest();
    if (!r || this.noUpdate) return null;
    return {
      version: r.version,
      notes: r.notes,
      pub_date: r.pubDate,
      platforms: Object.fromEntries(
        r.builds.map((b) => [
          b.platform,
          { url: `${origin}/downloads/${b.file}`, signature: b.signature },
        ]),
      ),
    };
  }

  /**
   * The newest release as the website's download buttons use it: a build's address where one is
   * published for that machine, else the address the website names its installers by.
   */
  latestRecord(origin: string) {
    const r = this.latest();
    if (!r) return null;
    const url = (platform: string, fallbackName: string) => {
      const build = r.builds.find((b) => b.platform === platform);
      return `${origin}/downloads/${build ? build.file : fallbackName}`;
    };
    return {
      version: r.version,
      tag: `v${r.version}`,
      macDownloadUrl: url('darwin-aarch64', `Quillory_${r.version}_aarch64.dmg`),
      macIntelDownloadUrl: url('darwin-x86_64', `Quillory_${r.version}_x64.dmg`),
      winDownloadUrl: url('windows-x86_64', `Quillory_${r.version}_x64-setup.exe`),
      source: 'releases',
    };
  }

  list(origin: string) {
    return {
      versions: this.releases.map((r, i) => ({
        version: r.version,
        isLatest: i === 0,
        pubDate: r.pubDate,
        notes: r.notes,
        builds: r.builds.map((b) => ({
          platform: b.platform,
          label: `${b.platform.startsWith('linux') ? 'Linux' : b.platform.startsWith('darwin') ? 'macOS' : 'Windows'} — ${b.platform.split('-')[1]}`,
          url: `${origin}/downloads/${b.file}`,
          sizeBytes: b.size,
        })),
      })),
    };
  }

  /** A published file by its plain name; nothing outside the downloads folder is reachable. */
  file(name: string): Buffer | null {
    if (name !== basename(name) || !/^[A-Za-z0-9._-]+$/.test(name)) return null;
    const known = this.releases.some((r) =>
      r.builds.some((b) => b.file === name || `${b.file}.sig` === name),
    );
    const path = join(this.dir, name);
    return known && existsSync(path) ? readFileSync(path) : null;
  }
}
