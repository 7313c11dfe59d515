import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { downsampleTo16k, toPcmSample } from './pcm';

const WORKLET_SOURCE = readFileSync(
  resolve(import.meta.dirname, '../assets/public/audio/pcm-worklet'),
  'utf8',
);

interface Worklet {
  process(inputs: Float32Array[][]): boolean;
  frames: Int16Array[];
  transferred: boolean[];
}

/** Runs the real processor script in an audio-thread-like scope at `rate`. */
function loadWorklet(rate: number): Worklet {
  const registered: { name?: string; processor?: new () => Worklet } = {};
  const frames: Int16Array[] = [];
  const transferred: boolean[] = [];
  class AudioWorkletProcessor {
    port = {
      postMessage(data: ArrayBuffer, transfer: ArrayBuffer[]) {
        frames.push(new Int16Array(data));
        transferred.push(transfer?.[0] === data);
      },
    };
  }
  runInNewContext(WORKLET_SOURCE, {
    sampleRate: rate,
    AudioWorkletProcessor,
    Float32Array,
    Int16Array,
    Math,
    registerProcessor(name: string, processor: new () => Worklet) {
      registered.name = name;
      registered.processor = processor;
    },
  });
  expect(registered.name).toBe('pcm-worklet');
  const worklet = new registered.processor!();
  return Object.assign(worklet, { frames, transferred });
}

/** Feeds `total` samples of `value(i)` in render quanta of 128. */
function feed(worklet: Worklet, total: number, value: (i: number) => number) {
  for (let start = 0; start < total; start += 128) {
    const quantum = new Float32Array(Math.min(128, total - start));
    for (let i = 0; i < quantum.length; i += 1) quantum[i] = value(start + i);
    expect(worklet.process([[quantum]])).toBe(true);
  }
}

const SAMPLES: [number, number][] = [
  [-1, -32768],
  [1, 32767],
  [1.5, 32767],
  [-3, -32768],
  [0.5, 16383],
  [-0.5, -16384],
  [0.25, 8191],
  [0, 0],
  [1 / 3, 10922],
];

describe('sample conversion', () => {
  it.each(SAMPLES)('%d becomes %d', (input, output) => {
    expect(toPcmSample(input)).toBe(output);
    expect(Array.from(downsampleTo16k([input], 16000))).toEqual([output]);
    const worklet = loadWorklet(16000);
    feed(worklet, 640, () => input);
    expect(worklet.frames[0]![0]).toBe(output);
  });

  it('an interviewer gain of 3 puts anything above a third of full scale at full scale', () => {
    expect(toPcmSample(0.34 * 3)).toBe(32767);
    expect(toPcmSample(-0.34 * 3)).toBe(-32768);
  });
});

describe('audio-thread converter', () => {
  it.each([
    [48000, 1920],
    [44100, 1764],
  ])(
    'at %i Hz posts one 640-sample frame per %i input frames, carrying the rest',
    (rate, chunk) => {
      const worklet = loadWorklet(rate);
      feed(worklet, chunk - 1, () => 0.1);
      expect(worklet.frames).toHaveLength(0);
      feed(worklet, 1, () => 0.1);
      expect(worklet.frames).toHaveLength(1);
      feed(worklet, chunk * 3 + 500, () => 0.1);
      expect(worklet.frames).toHaveLength(4);
      expect(worklet.frames.every((f) => f.length === 640)).toBe(true);
      expect(worklet.transferred.every(Boolean)).toBe(true);
    },
  );

  it('interpolates linearly within each chunk and continues the stream across chunks', () => {
    // A ramp of 0, 1/19200, 2/19200, … at 48 kHz: every third input sample lands on an output.
    const worklet = loadWorklet(48000);
    feed(worklet, 1920 * 2, (i) => i / 19200);
    const [first, second] = worklet.frames;
    expect(first![0]).toBe(0);
    expect(first![1]).toBe(toPcmSample(3 / 19200));
    expect(first![639]).toBe(toPcmSample((639 * 3) / 19200));
    expect(second![0]).toBe(toPcmSample(1920 / 19200));
  });

  it('a block longer than its buffer gives the same frames as render quanta', () => {
    const ramp = (i: number) => ((i % 4000) - 2000) / 2000;
    const byQuanta = loadWorklet(48000);
    feed(byQuanta, 1920 * 4, ramp);
    const byBlock = loadWorklet(48000);
    byBlock.process([[Float32Array.from({ length: 1920 * 4 }, (_, i) => ramp(i))]]);
    expect(byBlock.frames).toHaveLength(4);
    expect(byBlock.frames).toEqual(byQuanta.frames);
  });

  it('at 44.1 kHz takes the fractional positions between samples', () => {
    const worklet = loadWorklet(44100);
    feed(worklet, 1764, (i) => (i % 2 === 0 ? 0 : 0.5));
    const ratio = 44100 / 16000;
    const p = 1 * ratio; // between sample 2 (0) and 3 (0.5)
    expect(worklet.frames[0]![1]).toBe(toPcmSample(0.5 * (p - Math.floor(p))));
  });

  it('stays alive without input', () => {
    const worklet = loadWorklet(48000);
    expect(worklet.process([])).toBe(true);
    expect(worklet.process([[]])).toBe(true);
    expect(worklet.frames).toHaveLength(0);
  });
});

describe('downsampleTo16k', () => {
  it('yields round(n / ratio) samples; at 16 kHz the samples unchanged in number', () => {
    expect(downsampleTo16k(new Float32Array(1024), 48000)).toHaveLength(341);
    expect(downsampleTo16k(new Float32Array(1024), 44100)).toHaveLength(372);
    expect(downsampleTo16k(new Float32Array(1024), 16000)).toHaveLength(1024);
  });

  it('interpolates and bounds the upper neighbour by the last sample', () => {
    const x = Float32Array.from([0, 0.3, 0.6, 0.9]);
    // ratio 1.5: positions 0, 1.5, 3 → 0, 0.45, 0.9 (hi bounded at index 3)
    expect(Array.from(downsampleTo16k(x, 24000))).toEqual([0, toPcmSample(0.45), toPcmSample(0.9)]);
  });
});
