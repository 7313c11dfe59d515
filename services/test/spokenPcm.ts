// Speech audio for tests and the benchmarks: text spoken by espeak-ng or festival, as the 16 kHz mono
// 16-bit PCM the application sends, padded to whole 40 ms frames.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const FRAME_BYTES = 1280; // 40 ms of 16 kHz 16-bit mono

export function spokenPcm(text: string): Buffer {
  const dir = mkdtempSync(join(tmpdir(), 'quillory-spoken-'));
  try {
    const wav = join(dir, 'speech.wav');
    execFileSync('espeak-ng', ['-w', wav, text]);
    return toFramedPcm(wav);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function toFramedPcm(wav: string): Buffer {
  const pcm = execFileSync(
    'sox',
    [wav, '-r', '16000', '-c', '1', '-b', '16', '-e', 'signed-integer', '-t', 'raw', '-'],
    { maxBuffer: 64 * 1024 * 1024 },
  );
  return Buffer.concat([
    pcm,
    Buffer.alloc((FRAME_BYTES - (pcm.length % FRAME_BYTES)) % FRAME_BYTES),
  ]);
}

/**
 * The same text in festival's natural-sounding "slt" voice: what a recognizer can be expected
 * to understand (espeak-ng's voice suits level and framing checks only).
 */
export function naturallySpokenPcm(text: string): Buffer {
  const dir = mkdtempSync(join(tmpdir(), 'quillory-spoken-'));
  try {
    const wav = join(dir, 'speech.wav');
    execFileSync('text2wave', ['-eval', '(voice_cmu_us_slt_arctic_hts)', '-o', wav], {
      input: text,
    });
    return toFramedPcm(wav);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
