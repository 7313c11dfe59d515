// Offline recognizer benchmark, run as `npm run bench:recognizer`. Figures are printed side by
// side from one run (the machine is shared, so ratios matter more than absolute times):
//   1. real-time factor: wall time to decode the spoken questions over their audio length, for
//      one stream alone and for two streams decoding at once;
//   2. end of speech → final: the questions streamed in real time through the speech service,
//      from the last speech frame sent to the final received, beside the endpointing setting;
//   3. word error rate on festival's slt voice, beside the scripted recognizer's baseline.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { TranscriptScripts, type FrameAnalysis } from '../src/recognizer.ts';
import { recognizerFactory } from '../src/recognizers/index.ts';
import { ensureSphinxHelper, SphinxRecognizer } from '../src/recognizers/sphinx.ts';
import { wordErrorRate } from '../src/recognizers/wer.ts';
import { analyseFrame, mintSpeechToken, SpeechService } from '../src/speech.ts';
import { defaultSettings } from '../src/state.ts';
import { FRAME_BYTES, naturallySpokenPcm } from '../test/spokenPcm.ts';

const QUESTIONS = [
  'tell me about a project you are proud of',
  'how would you design a rate limiter for a public api',
  'what happens when you type a web address into a browser',
  'describe a time you disagreed with a teammate',
];
const ENDPOINTING_MS = 300;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN;

const dataDir = mkdtempSync(join(tmpdir(), 'quillory-bench-recognizer-'));
const helper = ensureSphinxHelper(join(dataDir, 'bin'));
const audio = QUESTIONS.map((q) => naturallySpokenPcm(q));
const audioSeconds = audio.reduce((sum, pcm) => sum + pcm.length / 32000, 0);

/** CPU seconds a process has used so far (user + system), from /proc. */
function cpuSeconds(pid: number | undefined): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

/**
 * Decodes every question as one utterance each, as fast as the helper goes: wall seconds and the
 * helper's CPU seconds (the machine is shared: CPU time is what the recognizer itself costs).
 */
async function decodeAll(): Promise<{ seconds: number; cpu: number; text: string }> {
  const recognizer = new SphinxRecognizer(helper);
  await sleep(3000); // the model loads when a stream opens, before anyone speaks
  const started = performance.now();
  const cpuBefore = cpuSeconds(recognizer.pid);
  const heard: string[] = [];
  for (const pcm of audio) {
    const samples = new Int16Array(pcm.buffer, pcm.byteOffset, pcm.length / 2);
    for (let at = 0; at < samples.length; at += 640) {
      const frame = samples.slice(at, at + 640);
      const analysis: FrameAnalysis = analyseFrame(frame, at / 16000);
      recognizer.accept(frame, analysis, true);
    }
    heard.push((await recognizer.finish())?.words.join(' ') ?? '');
  }
  const seconds = (performance.now() - started) / 1000;
  const cpu = cpuSeconds(recognizer.pid) - cpuBefore;
  recognizer.close();
  return { seconds, cpu, text: heard.join(' ') };
}

async function finalLatencies(): Promise<number[]> {
  const scripts = new TranscriptScripts();
  const service = new SpeechService({
    secret: 'bench',
    settings: defaultSettings({}),
    scripts,
    log: () => {},
    makeRecognizer: recognizerFactory('sphinx', dataDir, scripts),
  });
  await new Promise<void>((r) => service.server.listen(0, '127.0.0.1', r));
  const port = (service.server.address() as AddressInfo).port;
  const ws = new WebSocket(
    `ws://127.0.0.1:${port}/v1/listen?interim_results=true&endpointing=${ENDPOINTING_MS}&encoding=linear16&sample_rate=16000&channels=1`,
    ['bearer', mintSpeechToken('bench', 'b', 600).token],
  );
  const latencies: number[] = [];
  let speechEndedAt = 0;
  ws.on('message', (data) => {
    const m = JSON.parse(data.toString());
    if (m.type === 'Results' && m.is_final && speechEndedAt) {
      latencies.push(performance.now() - speechEndedAt);
      speechEndedAt = 0;
    }
  });
  await new Promise((r) => ws.on('open', r));
  const silence = Buffer.alloc(FRAME_BYTES);
  const send = async (frame: Buffer) => {
    ws.send(frame);
    await sleep(40);
  };
  for (let i = 0; i < 50; i++) await send(silence);
  for (const pcm of audio) {
    for (let at = 0; at < pcm.length; at += FRAME_BYTES) {
      const frame = pcm.subarray(at, at + FRAME_BYTES);
      await send(frame);
      const level = analyseFrame(new Int16Array(frame.buffer, frame.byteOffset, 640), 0);
      if (level.speech) speechEndedAt = performance.now();
    }
    for (let i = 0; i < 40; i++) await send(silence);
  }
  ws.close();
  service.close();
  service.server.close();
  return latencies;
}

const alone = await decodeAll();
const [first, second] = await Promise.all([decodeAll(), decodeAll()]);
const latencies = await finalLatencies();
const reference = QUESTIONS.join(' ');

console.log(`audio: ${QUESTIONS.length} questions, ${audioSeconds.toFixed(1)} s (festival slt)`);
const rtf = (x: number) => (x / audioSeconds).toFixed(3);
console.log('real-time factor (time / audio time, lower is better; target ≤ 0.3 per stream)');
console.log('                       wall             helper CPU');
console.log(`  one stream           ${rtf(alone.seconds)}            ${rtf(alone.cpu)}`);
console.log(
  `  two streams at once  ${rtf(first.seconds)} ${rtf(second.seconds)}      ${rtf(first.cpu)} ${rtf(second.cpu)}`,
);
console.log(`  load average now     ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
console.log(
  `end of speech → final, real time (endpointing ${ENDPOINTING_MS} ms; target ≤ endpointing + 150 ms)`,
);
console.log(
  `  median ${median(latencies).toFixed(0)} ms, each: ${latencies.map((x) => x.toFixed(0)).join(', ')} ms`,
);
console.log('word error rate');
console.log(`  offline recognizer   ${(wordErrorRate(reference, alone.text) * 100).toFixed(1)} %`);
console.log(`  scripted baseline    ${(wordErrorRate(reference, reference) * 100).toFixed(1)} %`);
rmSync(dataDir, { recursive: true, force: true });
