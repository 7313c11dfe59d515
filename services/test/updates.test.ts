// Update server: the manifest and its package verify with the public key of the build settings,
// both with this project's verifier and with the minisign tool; a modified package does not.
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  blake2b,
  generateKeyPair,
  parsePublicKey,
  publicKeyFile,
  verifyFile,
} from '../src/minisign.ts';
import { startTestServices, type TestServices } from './helpers.ts';

let svc: TestServices;
let tmp: string;
beforeAll(async () => {
  svc = await startTestServices();
  tmp = mkdtempSync(join(tmpdir(), 'quillory-update-'));
});
afterAll(async () => {
  await svc.stop();
  rmSync(tmp, { recursive: true, force: true });
});

function buildSettings() {
  return JSON.parse(readFileSync(join(svc.dataDir, 'build-settings.json'), 'utf8'));
}

async function latest() {
  const res = await fetch(buildSettings().updateEndpoint);
  return { status: res.status, manifest: res.status === 200 ? await res.json() : null };
}

/** Checks a package with the minisign tool; true when it verifies. */
function minisignVerifies(pkg: Buffer, signatureText: string, publicKeyText: string): boolean {
  writeFileSync(join(tmp, 'pkg'), pkg);
  writeFileSync(join(tmp, 'pkg.minisig'), signatureText);
  writeFileSync(join(tmp, 'key.pub'), publicKeyText);
  const r = spawnSync('minisign', [
    '-V',
    '-q',
    '-m',
    join(tmp, 'pkg'),
    '-x',
    join(tmp, 'pkg.minisig'),
    '-p',
    join(tmp, 'key.pub'),
  ]);
  return r.status === 0;
}

const hasMinisign = spawnSync('minisign', ['-v']).status === 0;

describe('update manifest', () => {
  it('publishes a Linux package whose signature verifies with the build setting key', async () => {
    const settings = buildSettings();
    const publicKeyText = Buffer.from(settings.updatePublicKey, 'base64').toString('utf8');
    expect(settings.updatePublicKey).toHaveLength(152);
    expect(publicKeyText).toMatch(
      /^untrusted comment: minisign public key [0-9A-F]{16}\nRW[A-Za-z0-9+/]{54}\n$/,
    );

    await svc.admin('releases', { version: '1.2.0', notes: 'Faster answers' });
    const { manifest } = await latest();
    expect(manifest).toMatchObject({
      version: '1.2.0',
      notes: 'Faster answers',
      pub_date: expect.any(String),
    });
    const entry = manifest.platforms['linux-x86_64'];
    const pkg = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
    const sig = Buffer.from(entry.signature, 'base64').toString('utf8');
    expect(sig.split('\n')[2]).toContain('file:Quillory_1.2.0_linux-x86_64.tar.gz');
    expect(verifyFile(publicKeyText, pkg, sig)).toBe(true);
    // the package is a real gzip'd tar with the version inside
    writeFileSync(join(tmp, 'p.tar.gz'), pkg);
    expect(
      execFileSync('tar', ['-xOzf', join(tmp, 'p.tar.gz'), 'quillory-update/VERSION']).toString(),
    ).toBe('1.2.0\n');

    const tampered = Buffer.from(pkg);
    tampered[tampered.length - 10] ^= 0x01;
    expect(verifyFile(publicKeyText, tampered, sig)).toBe(false);
    // another key with the same key id does not pass either
    const otherKey = publicKeyFile({
      keyId: parsePublicKey(publicKeyText).keyId,
      publicKey: generateKeyPair().publicKey,
    });
    expect(verifyFile(otherKey, pkg, sig)).toBe(false);

    if (hasMinisign) {
      expect(minisignVerifies(pkg, sig, publicKeyText)).toBe(true);
      expect(minisignVerifies(tampered, sig, publicKeyText)).toBe(false);
    }
  });

  it('signs an uploaded package and serves only published files', async () => {
    const body = Buffer.from('a real build would be here');
    await svc.admin('releases', {
      version: '1.3.0',
      packageBase64: body.toString('base64'),
      platforms: ['linux-x86_64', 'darwin-aarch64'],
    });
    const { manifest } = await latest();
    expect(Object.keys(manifest.platforms).sort()).toEqual(['darwin-aarch64', 'linux-x86_64']);
    const got = Buffer.from(
      await (await fetch(manifest.platforms['darwin-aarch64'].url)).arrayBuffer(),
    );
    expect(got.equals(body)).toBe(true);
    for (const path of [
      '/downloads/..%2Fjwt-secret',
      '/downloads/update-signing.key',
      '/downloads/%2e%2e/admin-token',
    ]) {
      expect((await fetch(`${svc.origins.web}${path}`)).status).toBe(404);
    }
    expect((await svc.admin('releases', { version: '../../x' })).status).toBe(400);
  });

  it('answers 204 when no update is published', async () => {
    await svc.admin('releases/no-update', { enabled: true });
    expect((await latest()).status).toBe(204);
    await svc.admin('releases/no-update', { enabled: false });
    expect((await latest()).status).toBe(200);
  });

  it.skipIf(!hasMinisign)('keeps the secret key in a form minisign can sign with', () => {
    const file = join(tmp, 'other.bin');
    writeFileSync(file, 'payload');
    execFileSync('minisign', ['-S', '-s', join(svc.dataDir, 'update-signing.key'), '-m', file], {
      input: '',
    });
    const pub = readFileSync(join(svc.dataDir, 'update-signing.pub'), 'utf8');
    expect(verifyFile(pub, readFileSync(file), readFileSync(`${file}.minisig`, 'utf8'))).toBe(true);
  });
});

describe('BLAKE2b', () => {
  it.each([
    ['', 32, '0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8'],
    ['abc', 32, 'bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319'],
  ])('hashes %j to the published %i-byte digest', (input, len, hex) => {
    expect(blake2b(Buffer.from(input), len).toString('hex')).toBe(hex);
  });

  it('matches the platform BLAKE2b-512 across block boundaries', () => {
    for (const n of [0, 1, 127, 128, 129, 256, 1000]) {
      const data = Buffer.alloc(n, n % 251);
      expect(blake2b(data, 64).equals(createHash('blake2b512').update(data).digest())).toBe(true);
    }
  });
});
