// The offline recognizer behind the real speech service: festival's voice speaks, pocketsphinx
// listens, and the stream answers in the service's own messages.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { TranscriptScripts } from '../src/recognizer.ts';
import { recognizerFactory } from '../src/recognizers/index.ts';
import { wordErrorRate } from '../src/recognizers/wer.ts';
import { mintSpeechToken, SpeechService } from '../src/speech.ts';
import { defaultSettings } from '../src/state.ts';
import { waitFor } from './helpers.ts';
import { FRAME_BYTES, naturallySpokenPcm } from './spokenPcm.ts';

const SECRET = 'sphinx-test-secret';
const PARAMS =
  'interim_results=true&endpointing=300&utterance_end_ms=1000&vad_events=true&encoding=linear16&sample_rate=16000&channels=1';

let dataDir: string;
let service: SpeechService;
let url: string;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'quillory-sphinx-'));
  const scripts = new TranscriptScripts();
  service = new SpeechService({
    secret: SECRET,
    settings: defaultSettings({}),
    scripts,
    log: () => {},
    makeRecognizer: recognizerFactory('sphinx', dataDir, scripts),
  });
  await new Promise<void>((resolve) => service.server.listen(0, '127.0.0.1', resolve));
  url = `ws://127.0.0.1:${(service.server.address() as AddressInfo).port}/v1/listen?${PARAMS}`;
}, 120_000);

afterAll(() => {
  service.close();
  service.server.close();
  rmSync(dataDir, { recursive: true, force: true });
});

/** Streams the audio in 40 ms frames (faster than real time), then waits for `done`. */
async function stream(audio: Buffer, done: (messages: any[]) => boolean) {
  const ws = new WebSocket(url, ['bearer', mintSpeechToken(SECRET, 'u', 60).token]);
  const messages: any[] = [];
  ws.on('message', (data) => messages.push(JSON.parse(data.toString())));
  await new Promise((resolve) => ws.on('open', resolve));
  // In real time, and silence after the audio as a microphone would go on sending it.
  const frames = Buffer.concat([audio, silence(8000)]);
  for (let off = 0; off < frames.length; off += FRAME_BYTES) {
    ws.send(frames.subarray(off, off + FRAME_BYTES));
    await new Promise((r) => setTimeout(r, 40));
    if (done(messages)) break;
  }
  await waitFor(
    `recognizer results, got ${JSON.stringify(messages.map((m) => (m.type === 'Results' ? transcript(m) : m.type)))}`,
    () => done(messages),
    30_000,
  );
  ws.close();
  return messages;
}

const silence = (ms: number) => Buffer.alloc((ms / 40) * FRAME_BYTES);
const finals = (messages: any[]) => messages.filter((m) => m.type === 'Results' && m.is_final);
const transcript = (m: any) => m.channel.alternatives[0].transcript as string;

describe('offline recognizer', () => {
  it('hears spoken questions: interim words while speaking, a final after each pause, UtteranceEnd', async () => {
    const questions = [
      'tell me about a project you are proud of',
      'how would you design a cache for a busy web service',
    ];
    // A stream opens before anyone speaks: the helper has loaded its model by then.
    const audio = Buffer.concat([
      silence(2000),
      naturallySpokenPcm(questions[0]),
      silence(1400),
      naturallySpokenPcm(questions[1]),
      silence(1400),
    ]);
    const messages = await stream(
      audio,
      (m) => finals(m).length >= 2 && m[m.length - 1].type === 'UtteranceEnd',
    );
    const kinds = messages.map((m) =>
      m.type === 'Results' ? (m.is_final ? 'final' : 'interim') : m.type,
    );
    expect(kinds[0], JSON.stringify(kinds)).toBe('SpeechStarted');
    expect(kinds.slice(1, kinds.indexOf('final')), JSON.stringify(kinds)).toContain('interim');
    const heard = finals(messages);
    expect(
      heard.every((m) => m.speech_final === true && m.channel.alternatives[0].confidence > 0),
    ).toBe(true);
    const wer = wordErrorRate(questions.join(' '), heard.map(transcript).join(' '));
    console.log(
      `offline recognizer word error rate, festival slt voice: ${(wer * 100).toFixed(1)} %`,
    );
    // A broken decoder (wrong rate, lost audio) is far above this; the engine's own errors not.
    expect(wer).toBeLessThan(0.5);
    // UtteranceEnd never overtakes the final it follows
    expect(kinds.indexOf('UtteranceEnd')).toBeGreaterThan(kinds.indexOf('final'));
  }, 120_000);

  it('cuts a long monologue into finals of at most about ten seconds', async () => {
    const text =
      'we moved the billing system from a single server to a set of small services and ' +
      'during that work we learned to measure every change before and after we shipped it ' +
      'and we kept a written record of each decision so that new people could follow along';
    const audio = Buffer.concat([silence(2000), naturallySpokenPcm(text), silence(1400)]);
    expect(audio.length / 32000).toBeGreaterThan(14);
    const messages = await stream(audio, (m) => m.some((x) => x.type === 'UtteranceEnd'));
    const heard = finals(messages);
    expect(
      heard.length,
      JSON.stringify(heard.map((m) => [m.duration, m.speech_final])),
    ).toBeGreaterThanOrEqual(2);
    expect(heard.every((m) => m.duration <= 10.1)).toBe(true);
    expect(heard[0].speech_final).toBe(false);
    expect(heard[heard.length - 1].speech_final).toBe(true);
  }, 120_000);

  it('ends its helper process with the stream', async () => {
    const helpers = () =>
      execFileSync('ps', ['--ppid', String(process.pid), '-o', 'comm='], { encoding: 'utf8' })
        .split('\n')
        .filter((name) => name.trim() === 'sphinx-stream').length;
    await waitFor('earlier helpers to end', () => helpers() === 0, 5000);
    const ws = new WebSocket(url, ['bearer', mintSpeechToken(SECRET, 'u', 60).token]);
    await new Promise((resolve) => ws.on('open', resolve));
    expect(helpers()).toBe(1);
    ws.close();
    await waitFor('the helper to end', () => helpers() === 0, 5000);
  }, 30_000);
});
