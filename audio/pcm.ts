/**
 * Float audio to 16 kHz signed 16-bit PCM: linear interpolation, clamped to full scale. The
 * audio-thread converter ("/audio/pcm-worklet") applies the same rule to 40 ms chunks.
 */
export const TARGET_SAMPLE_RATE = 16000;

/** −1 → −32768, +1 → 32767, the fraction discarded (toward zero). */
export function toPcmSample(value: number): number {
  const s = Math.max(-1, Math.min(1, value));
  return Math.trunc(s < 0 ? s * 32768 : s * 32767);
}

/** One buffer of float samples at `sourceRate` as 16 kHz PCM (main-thread converter). */
export function downsampleTo16k(
  samples: ArrayLike<number>,
  sourceRate: number,
): Int16Array<ArrayBuffer> {
  if (sourceRate === TARGET_SAMPLE_RATE) {
    const out = new Int16Array(samples.length);
    for (let i = 0; i < samples.length; i += 1) out[i] = toPcmSample(samples[i] ?? 0);
    return out;
  }
  const ratio = sourceRate / TARGET_SAMPLE_RATE;
  const length = Math.round(samples.length / ratio);
  const last = samples.length - 1;
  const out = new Int16Array(length);
  for (let i = 0; i < length; i += 1) {
    const p = i * ratio;
    const lo = Math.floor(p);
    const hi = Math.min(lo + 1, last);
    const a = samples[lo] ?? 0;
    out[i] = toPcmSample(a + ((samples[hi] ?? 0) - a) * (p - lo));
  }
  return out;
}
