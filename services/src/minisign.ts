// Ed25519 keys and signatures in minisign's file formats. Update packages are signed with the
// pre-hashed algorithm ("ED": Ed25519 over the BLAKE2b-512 hash of the file), the one minisign
// itself uses by default; the manifest carries the Base64 of the whole signature file, and the
// application's update key setting is the Base64 of the whole public key file.
import {
  createHash,
  createPrivateKey,
  createPublicKey,
  generateKeyPairSync,
  randomBytes,
  sign,
  verify,
} from 'node:crypto';

const MASK = (1n << 64n) - 1n;
const IV = [
  0x6a09e667f3bcc908n,
  0xbb67ae8584caa73bn,
  0x3c6ef372fe94f82bn,
  0xa54ff53a5f1d36f1n,
  0x510e527fade682d1n,
  0x9b05688c2b3e6c1fn,
  0x1f83d9abfb41bd6bn,
  0x5be0cd19137e2179n,
];
const SIGMA = [
  [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15],
  [14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3],
  [11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4],
  [7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8],
  [9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13],
  [2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9],
  [12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11],
  [13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10],
  [6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5],
  [10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0],
];
const rotr = (x: bigint, n: bigint) => ((x >> n) | (x << (64n - n))) & MASK;

/**
 * BLAKE2b with a chosen digest length (unkeyed). Node's crypto offers only the 64-byte form, and
 * minisign's secret-key checksum is the 32-byte one, which is a different hash, not a truncation.
 * Only used on short inputs, so plain BigInt arithmetic is fast enough.
 */
export function blake2b(data: Uint8Array, outLen: number): Buffer {
  const h = IV.slice();
  h[0] ^= 0x01010000n ^ BigInt(outLen);
  const blocks = Math.max(1, Math.ceil(data.length / 128));
  for (let bi = 0; bi < blocks; bi++) {
    const block = Buffer.alloc(128);
    Buffer.from(data.subarray(bi * 128, bi * 128 + 128)).copy(block);
    const last = bi === blocks - 1;
    const t = BigInt(last ? data.length : (bi + 1) * 128);
    const m = Array.from({ length: 16 }, (_, i) => block.readBigUInt64LE(i * 8));
    const v = [...h, ...IV];
    v[12] ^= t & MASK;
    v[13] ^= t >> 64n;
    if (last) v[14] ^= MASK;
    const g = (a: number, b: number, c: number, d: number, x: bigint, y: bigint) => {
      v[a] = (v[a] + v[b] + x) & MASK;
      v[d] = rotr(v[d] ^ v[a], 32n);
      v[c] = (v[c] + v[d]) & MASK;
      v[b] = rotr(v[b] ^ v[c], 24n);
      v[a] = (v[a] + v[b] + y) & MASK;
      v[d] = rotr(v[d] ^ v[a], 16n);
      v[c] = (v[c] + v[d]) & MASK;
      v[b] = rotr(v[b] ^ v[c], 63n);
    };
    for (let r = 0; r < 12; r++) {
      const s = SIGMA[r % 10];
      g(0, 4, 8, 12, m[s[0]], m[s[1]]);
      g(1, 5, 9, 13, m[s[2]], m[s[3]]);
      g(2, 6, 10, 14, m[s[4]], m[s[5]]);
      g(3, 7, 11, 15, m[s[6]], m[s[7]]);
      g(0, 5, 10, 15, m[s[8]], m[s[9]]);
      g(1, 6, 11, 12, m[s[10]], m[s[11]]);
      g(2, 7, 8, 13, m[s[12]], m[s[13]]);
      g(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (let i = 0; i < 8; i++) h[i] ^= v[i] ^ v[i + 8];
  }
  const out = Buffer.alloc(64);
  h.forEach((w, i) => out.writeBigUInt64LE(w, i * 8));
  return out.subarray(0, outLen);
}

export interface MinisignKeyPair {
  keyId: Buffer; // 8 bytes
  publicKey: Buffer; // 32 bytes
  seed: Buffer; // 32 bytes (Ed25519 private seed)
}

function keyIdHex(keyId: Buffer): string {
  return Buffer.from(keyId).reverse().toString('hex').toUpperCase();
}

export function generateKeyPair(): MinisignKeyPair {
  const { privateKey, publicKey } = generateKeyPairSync('ed25519');
  const pub = Buffer.from(publicKey.export({ format: 'jwk' }).x as string, 'base64url');
  const seed = Buffer.from(privateKey.export({ format: 'jwk' }).d as string, 'base64url');
  return { keyId: randomBytes(8), publicKey: pub, seed };
}

/** The public key file: comment line and Base64 of "Ed" + key id + key. */
export function publicKeyFile(kp: Pick<MinisignKeyPair, 'keyId' | 'publicKey'>): string {
  const raw = Buffer.concat([Buffer.from('Ed'), kp.keyId, kp.publicKey]);
  return `untrusted comment: minisign public key ${keyIdHex(kp.keyId)}\n${raw.toString('base64')}\n`;
}

/** An unencrypted secret key file (no KDF), as `minisign -G -W` writes it. */
export function secretKeyFile(kp: MinisignKeyPair): string {
  const sigAlg = Buffer.from('Ed');
  const sk = Buffer.concat([kp.seed, kp.publicKey]);
  const chk = blake2b(Buffer.concat([sigAlg, kp.keyId, sk]), 32);
  const raw = Buffer.concat([
    sigAlg,
    Buffer.from([0, 0]), // no KDF
    Buffer.from('B2'),
    Buffer.alloc(32), // salt
    Buffer.alloc(8), // opslimit
    Buffer.alloc(8), // memlimit
    kp.keyId,
    sk,
    chk,
  ]);
  return `untrusted comment: minisign secret key\n${raw.toString('base64')}\n`;
}

function commentBody(text: string): string {
  const line = text.split('\n').find((l) => l.trim() !== '' && !l.startsWith('untrusted comment:'));
  if (!line) throw new Error('key file has no key line');
  return line.trim();
}

export function parseSecretKeyFile(text: string): MinisignKeyPair {
  const raw = Buffer.from(commentBody(text), 'base64');
  if (raw.length !== 158 || raw.subarray(0, 2).toString() !== 'Ed')
    throw new Error('not a minisign secret key');
  if (raw[2] !== 0 || raw[3] !== 0)
    throw new Error('encrypted minisign secret keys are not supported here');
  const keyId = raw.subarray(54, 62);
  const sk = raw.subarray(62, 126);
  const chk = raw.subarray(126, 158);
  if (!blake2b(Buffer.concat([raw.subarray(0, 2), keyId, sk]), 32).equals(chk)) {
    throw new Error('minisign secret key checksum mismatch');
  }
  return {
    keyId: Buffer.from(keyId),
    seed: Buffer.from(sk.subarray(0, 32)),
    publicKey: Buffer.from(sk.subarray(32)),
  };
}

export function parsePublicKey(text: string): { keyId: Buffer; publicKey: Buffer } {
  const raw = Buffer.from(commentBody(text), 'base64');
  if (raw.length !== 42 || raw.subarray(0, 2).toString() !== 'Ed')
    throw new Error('not a minisign public key');
  return { keyId: raw.subarray(2, 10), publicKey: raw.subarray(10, 42) };
}

function privateKeyObject(kp: MinisignKeyPair) {
  return createPrivateKey({
    key: {
      kty: 'OKP',
      crv: 'Ed25519',
      d: kp.seed.toString('base64url'),
      x: kp.publicKey.toString('base64url'),
    },
    format: 'jwk',
  });
}

function publicKeyObject(pub: Buffer) {
  return createPublicKey({
    key: { kty: 'OKP', crv: 'Ed25519', x: pub.toString('base64url') },
    format: 'jwk',
  });
}

/** A pre-hashed minisign signature file for `data`. */
export function signFile(kp: MinisignKeyPair, data: Uint8Array, trustedComment: string): string {
  const hash = createHash('blake2b512').update(data).digest();
  const key = privateKeyObject(kp);
  const sig = sign(null, hash, key);
  const global = sign(null, Buffer.concat([sig, Buffer.from(trustedComment)]), key);
  const line = Buffer.concat([Buffer.from('ED'), kp.keyId, sig]).toString('base64');
  return (
    `untrusted comment: signature from minisign secret key\n${line}\n` +
    `trusted comment: ${trustedComment}\n${global.toString('base64')}\n`
  );
}

/** Verifies a minisign signature file (either algorithm) against a public key file. */
export function verifyFile(
  publicKeyText: string,
  data: Uint8Array,
  signatureText: string,
): boolean {
  const { keyId, publicKey } = parsePublicKey(publicKeyText);
  const lines = signatureText.split('\n');
  if (lines.length < 4 || !lines[2].startsWith('trusted comment: ')) return false;
  const raw = Buffer.from(lines[1].trim(), 'base64');
  if (raw.length !== 74) return false;
  const alg = raw.subarray(0, 2).toString();
  if (!raw.subarray(2, 10).equals(keyId)) return false;
  const sig = raw.subarray(10);
  const message =
    alg === 'ED' ? createHash('blake2b512').update(data).digest() : alg === 'Ed' ? data : null;
  if (!message) return false;
  const key = publicKeyObject(publicKey);
  if (!verify(null, message, key, sig)) return false;
  const trusted = Buffer.from(lines[2].slice('trusted comment: '.length));
  return verify(null, Buffer.concat([sig, trusted]), key, Buffer.from(lines[3].trim(), 'base64'));
}
