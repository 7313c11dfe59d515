/**
 * Live-session benchmark: prints figures, asserts nothing.
 *
 *   npx tsx --expose-gc answers/bench/liveSessionBench.ts [hours]
 *
 * 1. A synthetic interview of two hours (simulated clock) with both speakers: word-by-word
 *    interim results, finals, speech starts and utterance ends, short acknowledgements from the
 *    listener, repeated finals and Answer commands. Each message is timed through the recognition
 *    intake, the interview store (persistence included; outside a browser the stored text goes to
 *    an in-memory map), the overlay's current question and the detection trigger, together with
 *    the timers (interim publication, trigger) that fell due since the previous message.
 * 2. The heap after the transcript first reaches its 2000-entry cap, at intervals after it, and
 *    at the end (after a forced collection where --expose-gc allows it).
 * 3. `parseResume` of a four-page résumé, uncached and through the outline cache, side by side.
 */
import { performance } from 'node:perf_hooks';
import { LIVE_PERSIST_INTERVAL_MS } from '../../audio/interviewStore';
import type { LiveRecognitionMessage } from '../../audio/recognitionIntake';
import {
  clearParsedResumeCache,
  getParsedResume,
  parseResume,
  resumeCacheKey,
} from '../../common/resume';
import { MAX_TRANSCRIPT_ENTRIES, type Speaker } from '../../common/transcript';
import { SimulatedClock, createLiveSession, seededRandom } from '../fixtures/liveSessionHarness';

const hours = Number(process.argv[2] ?? '2');
const SESSION_MS = hours * 3600_000;
const T0 = 1_750_000_000_000;
const HEAP_SAMPLE_EVERY_MS = 15 * 60_000;

const gc = (globalThis as { gc?: () => void }).gc;
function heapMiB(): number {
  gc?.();
  gc?.();
  return process.memoryUsage().heapUsed / 1024 / 1024;
}

// ---------------------------------------------------------------------------------------------
// Synthetic conversation

const VOCABULARY = (
  'we the service data cache latency request queue team system design database shard replica ' +
  'users traffic payment ledger retry timeout deploy release incident metrics trace customer ' +
  'product feature review test build pipeline kafka postgres redis react typescript api ' +
  'because then so and but also really actually mostly usually roughly about around'
).split(' ');
const OPENERS = [
  'how would you',
  'what is',
  'can you explain',
  'tell me about',
  'why did you',
  'walk me through',
];
const ACKS = ['mm-hmm', 'right', 'okay', 'yeah', 'sure', 'got it'];

interface Message {
  at: number;
  speaker: Speaker;
  message: LiveRecognitionMessage;
}

/** One conversational exchange at a time, so the whole session is never held in memory. */
function* conversation(seed: number): Generator<Message | { at: number; answer: true }> {
  const random = seededRandom(seed);
  const between = (lo: number, hi: number) => lo + random() * (hi - lo);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
  let t = T0;
  const say = function* (speaker: Speaker, text: string, wordMs: number) {
    const words = text.split(' ');
    for (let k = 1; k <= words.length; k += 1) {
      t += Math.round(wordMs * between(0.75, 1.25));
      yield {
        at: t,
        speaker,
        message: { kind: 'interim', text: words.slice(0, k).join(' ') },
      } as Message;
    }
    t += Math.round(between(80, 250));
    yield { at: t, speaker, message: { kind: 'final', text, confidence: 0.9 } } as Message;
    if (random() < 0.05) {
      t += Math.round(between(100, 400));
      yield { at: t, speaker, message: { kind: 'final', text, confidence: 0.9 } } as Message;
    }
  };
  const phrase = (n: number) => Array.from({ length: n }, () => pick(VOCABULARY)).join(' ');

  while (t - T0 < SESSION_MS) {
    // The interviewer asks.
    yield { at: t, speaker: 'interviewer', message: { kind: 'speech_started' } };
    const questionPieces = 1 + Math.floor(random() * 3);
    for (let i = 0; i < questionPieces; i += 1) {
      if (i > 0) t += Math.round(between(300, 900));
      const last = i === questionPieces - 1;
      const text =
        i === 0
          ? `${pick(OPENERS)} ${phrase(4 + Math.floor(random() * 8))}`
          : phrase(6 + Math.floor(random() * 8));
      yield* say('interviewer', last ? `${text}?` : text, 300);
    }
    t += 1000;
    yield { at: t, speaker: 'interviewer', message: { kind: 'utterance_end' } };
    if (random() < 0.35) {
      t += 300;
      yield { at: t, answer: true };
    }

    // The user answers, with pauses and the interviewer's acknowledgements in between.
    t += Math.round(between(500, 2000));
    yield { at: t, speaker: 'user', message: { kind: 'speech_started' } };
    const answerPieces = 3 + Math.floor(random() * 8);
    for (let i = 0; i < answerPieces; i += 1) {
      yield* say('user', phrase(4 + Math.floor(random() * 7)), 320);
      const r = random();
      if (r < 0.8) {
        t += Math.round(between(300, 800));
        yield { at: t, speaker: 'interviewer', message: { kind: 'speech_started' } };
        yield* say('interviewer', pick(ACKS), 250);
        t += Math.round(between(300, 800));
      } else if (r < 0.95) {
        t += Math.round(between(3600, 6000));
      } else {
        t += Math.round(between(300, 1200));
      }
    }
    t += 1000;
    yield { at: t, speaker: 'user', message: { kind: 'utterance_end' } };
    t += Math.round(between(800, 3000));
  }
}

// ---------------------------------------------------------------------------------------------
// Session run

function percentile(sorted: Float64Array, p: number): number {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
}

function summary(label: string, samples: ArrayLike<number>): string {
  const sorted = Float64Array.from(samples).sort();
  const f = (ms: number) => `${(ms * 1000).toFixed(1)} µs`;
  return `  ${label.padEnd(16)} n=${String(sorted.length).padStart(6)}  median ${f(percentile(sorted, 50))}  p99 ${f(percentile(sorted, 99))}  max ${f(sorted[sorted.length - 1] ?? NaN)}`;
}

const KINDS = ['interim', 'final', 'speech_started', 'utterance_end'] as const;

function runSession(persistIntervalMs: number) {
  const clock = new SimulatedClock(T0);
  clock.install(seededRandom(7));
  const session = createLiveSession(clock, { keepPrefetches: false, persistIntervalMs });
  const store = session.store;
  // Preallocated, so that recording the figures does not itself grow the heap.
  const capacity = Math.ceil(hours * 3600 * 12);
  const times = new Float64Array(capacity);
  const kinds = new Uint8Array(capacity);
  let count = 0;
  let answers = 0;
  let capReachedAt: number | null = null;
  const heapSamples: { minute: number; entries: number; mib: number; cap?: true }[] = [];
  let nextHeapSample = T0 + HEAP_SAMPLE_EVERY_MS;
  const heapAtStart = heapMiB();

  for (const event of conversation(42)) {
    if ('answer' in event) {
      clock.advanceTo(event.at);
      session.answer();
      answers += 1;
      continue;
    }
    const start = performance.now();
    clock.advanceTo(event.at);
    session.handle(event.speaker, event.message);
    const elapsed = performance.now() - start;
    if (count < capacity) {
      times[count] = elapsed;
      kinds[count] = KINDS.indexOf(event.message.kind);
      count += 1;
    }

    const entries = store.getState().session.transcript.length;
    const minute = (event.at - T0) / 60_000;
    if (capReachedAt === null && entries >= MAX_TRANSCRIPT_ENTRIES) {
      capReachedAt = event.at;
      heapSamples.push({ minute, entries, mib: heapMiB(), cap: true });
    }
    if (event.at >= nextHeapSample) {
      heapSamples.push({ minute, entries, mib: heapMiB() });
      nextHeapSample += HEAP_SAMPLE_EVERY_MS;
    }
  }
  clock.advanceTo(clock.now() + 5000);
  const heapAtEnd = heapMiB();
  const state = store.getState().session;
  const all = times.subarray(0, count);
  const byKind = Object.fromEntries(
    KINDS.map((kind, k) => [kind, all.filter((_, i) => kinds[i] === k)]),
  );
  const result = {
    simulatedMinutes: (clock.now() - T0) / 60_000,
    all,
    byKind,
    answers,
    entries: state.transcript.length,
    persistedChars: JSON.stringify({
      state: { session: state, config: store.getState().config },
    }).length,
    prefetches: session.prefetchCount(),
    capReachedMinute: capReachedAt === null ? null : (capReachedAt - T0) / 60_000,
    heapAtStart,
    heapSamples,
    heapAtEnd,
  };
  session.dispose();
  store.flushPersistence();
  clock.uninstall();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Résumé

function fourPageResume(): string {
  const lines = [
    'ALEXANDRA M. RIVERA',
    'Principal Software Engineer — Distributed Systems',
    'alex.rivera@mail.example | +1 (415) 555-0199 | github.com/arivera | linkedin.com/in/arivera | https://rivera.dev',
    'San Francisco, CA',
    '',
    'SUMMARY',
    'Engineer with fifteen years of experience building payment, ledger and data platforms at scale.',
    '',
    'PROFESSIONAL EXPERIENCE',
  ];
  const companies = [
    'Northwind Payments',
    'Globex',
    'Initech',
    'Umbrella Analytics',
    'Hooli',
    'Vandelay Logistics',
    'Stark Cloud',
    'Wayne Data',
  ];
  companies.forEach((company, i) => {
    lines.push(`${company} — Senior Engineer — Jan ${2022 - 2 * i} - Dec ${2023 - 2 * i}`);
    for (let b = 0; b < 9; b += 1) {
      lines.push(
        `• Led the redesign of the ${['ledger', 'settlement', 'fraud', 'billing', 'search'][b % 5]} service, cutting p99 latency by ${10 + b * 3}% and infrastructure cost by ${b + 4}% across ${b + 2} regions while mentoring a team of ${b + 3} engineers.`,
      );
    }
    lines.push('');
  });
  lines.push('EDUCATION');
  lines.push('Stanford University, M.S. Computer Science, 2008 - 2010');
  lines.push('Thesis on consensus protocols for geo-replicated databases.');
  lines.push('');
  lines.push('University of Texas at Austin, B.S. Computer Science, 2004 - 2008');
  lines.push('Graduated with highest honors; teaching assistant for operating systems.');
  lines.push('');
  lines.push('TECHNICAL SKILLS');
  lines.push(
    'Go, Rust, Java, Kotlin, Python, TypeScript, SQL, PostgreSQL, Kafka, Redis, Kubernetes, Terraform, AWS, GCP',
  );
  lines.push(
    'gRPC | GraphQL | React | Node.js | Spark | Flink | Airflow | Prometheus | Grafana | OpenTelemetry',
  );
  lines.push('');
  lines.push('PROJECTS');
  for (let p = 0; p < 6; p += 1) {
    lines.push(
      `Project ${String.fromCharCode(65 + p)}lpha (Go, Kafka / Postgres) — an open-source tool number ${p}`,
    );
    for (let b = 0; b < 4; b += 1) {
      lines.push(
        `- Built feature ${b} used by ${(b + 1) * 1000} developers, with benchmarks and documentation.`,
      );
    }
    lines.push('');
  }
  lines.push('CERTIFICATIONS');
  for (let c = 0; c < 8; c += 1)
    lines.push(`• Certified Cloud Architect level ${c}, issued ${2015 + c}`);
  lines.push('');
  lines.push('AWARDS');
  for (let a = 0; a < 4; a += 1) lines.push(`• Engineering excellence award ${2016 + a}`);
  return lines.join('\n');
}

function timePerCall(fn: () => void, minMs = 400): number[] {
  for (let i = 0; i < 20; i += 1) fn();
  const samples: number[] = [];
  const deadline = performance.now() + minMs;
  while (performance.now() < deadline) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  return samples;
}

function runResume() {
  const text = fourPageResume();
  let sink = 0;
  const uncached = timePerCall(() => {
    sink += parseResume(text).work.length;
  });
  clearParsedResumeCache();
  getParsedResume(text);
  const cached = timePerCall(() => {
    sink += getParsedResume(text).work.length;
  });
  const key = timePerCall(() => {
    sink += resumeCacheKey(text).length;
  });
  const outline = parseResume(text);
  return { text, uncached, cached, key, outline, sink };
}

// The random source restarts with each run, so both runs replay the same conversation.
const literal = runSession(0);
const session = runSession(LIVE_PERSIST_INTERVAL_MS);
console.log(
  `Live session: ${session.simulatedMinutes.toFixed(1)} simulated minutes, ${session.all.length} recognition messages, ${session.answers} Answer commands`,
);
console.log(
  `  transcript entries at the end: ${session.entries} (cap reached at minute ${session.capReachedMinute?.toFixed(1) ?? 'never'}); background answers triggered: ${session.prefetches}`,
);
console.log(
  `  persisted value at the end: ${(session.persistedChars / 1024).toFixed(0)} KiB of JSON`,
);
console.log(
  'Intake + detection per recognition message (timers due since the previous message included):',
);
console.log(` live changes written at most every ${LIVE_PERSIST_INTERVAL_MS} ms (as built):`);
console.log(summary('all messages', session.all));
for (const [kind, samples] of Object.entries(session.byKind)) console.log(summary(kind, samples));
console.log(' every change written at once (same conversation, side by side):');
console.log(summary('all messages', literal.all));
for (const [kind, samples] of Object.entries(literal.byKind)) console.log(summary(kind, samples));
console.log(
  `Heap used${gc ? ' (after forced collection)' : ' (run with --expose-gc for collected figures)'}, as built:`,
);
console.log(`  before the session: ${session.heapAtStart.toFixed(2)} MiB`);
for (const { minute, entries, mib, cap } of session.heapSamples) {
  const when = `minute ${minute.toFixed(1).padStart(6)}, ${String(entries).padStart(4)} entries`;
  console.log(`  ${when}: ${mib.toFixed(2)} MiB${cap ? '  (cap reached)' : ''}`);
}
console.log(`  at the end: ${session.heapAtEnd.toFixed(2)} MiB`);

const resume = runResume();
const med = (s: number[]) => percentile(Float64Array.from(s).sort(), 50);
console.log(
  `Résumé outline: ${resume.text.length} characters, ${resume.text.split('\n').length} lines (${resume.outline.work.length} jobs, ${resume.outline.skills.length} skills, ${resume.outline.projects.length} projects)`,
);
console.log(summary('parseResume', resume.uncached));
console.log(summary('cached outline', resume.cached));
console.log(summary('resumeCacheKey', resume.key));
console.log(
  `  uncached / cached median: ${(med(resume.uncached) / med(resume.cached)).toFixed(1)}×`,
);
if (resume.sink < 0) console.log('');
