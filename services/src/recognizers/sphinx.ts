// The offline recognizer: pocketsphinx with its US English model, one helper process per stream
// (sphinx-stream.c, built here on first use), so that decoding never blocks the services' event
// loop and two streams decode on two cores. The stream's own voice detection decides where an
// utterance begins and ends; the helper decodes it with the forward pass only, which is what
// keeps the final within a few tens of milliseconds of the end of speech.
import { execFileSync, spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdirSync, renameSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { FrameAnalysis, Hypothesis, Recognizer } from '../recognizer.ts';

export const SPHINX_MODEL_DIR = '/usr/share/pocketsphinx/model/en-us';
const SOURCE = join(dirname(fileURLToPath(import.meta.url)), 'sphinx-stream.c');
/** Audio kept from before the detected start of speech, so that soft first sounds are heard. */
const PREROLL_FRAMES = 8;
/** The forward pass gives no posterior probability; finals carry this fixed confidence. */
export const SPHINX_CONFIDENCE = 0.9;
/** A long monologue is cut into finals at least this often (seconds of speech). */
export const SPHINX_MAX_UTTERANCE_SEC = 10;
// Only a guard against a helper that hangs: a busy machine may take seconds to catch up.
const FINAL_TIMEOUT_MS = 30_000;

/** Compiles the helper into `buildDir` unless an up-to-date one is there; returns its path. */
export function ensureSphinxHelper(buildDir: string): string {
  const binary = join(buildDir, 'sphinx-stream');
  if (existsSync(binary) && statSync(binary).mtimeMs >= statSync(SOURCE).mtimeMs) return binary;
  mkdirSync(buildDir, { recursive: true });
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'pocketsphinx', 'sphinxbase'], {
    encoding: 'utf8',
  })
    .trim()
    .split(/\s+/);
  execFileSync('cc', ['-O2', '-o', `${binary}.tmp`, SOURCE, ...flags], { stdio: 'inherit' });
  renameSync(`${binary}.tmp`, binary);
  return binary;
}

interface HelperEvent {
  type: 'ready' | 'partial' | 'final';
  utterance?: number;
  text?: string;
}

const hypothesis = (text: string): Hypothesis | null => {
  const words = text.split(/\s+/).filter(Boolean);
  return words.length ? { words, confidence: SPHINX_CONFIDENCE } : null;
};

export class SphinxRecognizer implements Recognizer {
  readonly maxUtteranceSec = SPHINX_MAX_UTTERANCE_SEC;
  private child: ChildProcessWithoutNullStreams;
  private utterance = 0;
  private active = false;
  private partial = '';
  private returned = '';
  private preroll: Int16Array[] = [];
  private finals = new Map<number, (text: string) => void>();
  /** Commands written before the helper said "ready" are lost with some pipes: they wait here. */
  private waiting: Buffer[] | null = [];

  constructor(binary: string, modelDir = SPHINX_MODEL_DIR) {
    this.child = spawn(binary, [modelDir], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.on('error', () => this.close());
    this.child.on('exit', () => this.settleAll());
    this.child.stdin.on('error', () => this.close());
    this.child.stderr.resume();
    createInterface({ input: this.child.stdout }).on('line', (line) => this.onLine(line));
  }

  private onLine(line: string): void {
    let event: HelperEvent;
    try {
      event = JSON.parse(line) as HelperEvent;
    } catch {
      return;
    }
    if (event.type === 'ready') {
      for (const command of this.waiting ?? []) this.child.stdin.write(command);
      this.waiting = null;
    } else if (event.type === 'partial' && event.utterance === this.utterance && this.active) {
      this.partial = event.text ?? '';
    } else if (event.type === 'final' && event.utterance !== undefined) {
      this.finals.get(event.utterance)?.(event.text ?? '');
      this.finals.delete(event.utterance);
    }
  }

  private send(command: 'S' | 'A' | 'E', pcm?: Int16Array): void {
    if (!this.child.stdin.writable) return;
    const payload = pcm ? Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength) : Buffer.alloc(0);
    const head = Buffer.alloc(5);
    head.write(command, 0, 'latin1');
    head.writeUInt32LE(payload.length, 1);
    const framed = payload.length ? Buffer.concat([head, payload]) : head;
    if (this.waiting) this.waiting.push(framed);
    else this.child.stdin.write(framed);
  }

  accept(pcm: Int16Array, _frame: FrameAnalysis, inUtterance: boolean): Hypothesis | null {
    if (!inUtterance) {
      this.preroll.push(pcm);
      if (this.preroll.length > PREROLL_FRAMES) this.preroll.shift();
      return null;
    }
    if (!this.active) {
      this.active = true;
      this.utterance += 1;
      this.partial = '';
      this.returned = '';
      this.send('S');
      for (const earlier of this.preroll) this.send('A', earlier);
      this.preroll = [];
    }
    this.send('A', pcm);
    if (!this.partial || this.partial === this.returned) return null;
    this.returned = this.partial;
    return hypothesis(this.partial);
  }

  finish(): Promise<Hypothesis | null> | null {
    if (!this.active) return null;
    this.active = false;
    const utterance = this.utterance;
    this.send('E');
    return new Promise((resolve) => {
      const timer = setTimeout(() => settle(''), FINAL_TIMEOUT_MS);
      const settle = (text: string) => {
        clearTimeout(timer);
        resolve(hypothesis(text));
      };
      this.finals.set(utterance, settle);
    });
  }

  /** The helper's process id (diagnostics, benchmarks). */
  get pid(): number | undefined {
    return this.child.pid;
  }

  private settleAll(): void {
    for (const settle of this.finals.values()) settle('');
    this.finals.clear();
  }

  close(): void {
    this.settleAll();
    if (this.child.exitCode === null && !this.child.killed) this.child.kill();
  }
}
