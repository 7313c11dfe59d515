import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLiveFlowEnvironment, setLiveFlowPrinter } from '../common/liveFlow';
import type { Speaker } from '../common/transcript';
import { createTurnTracer } from '../common/turnTracer';
import { resetInterviewStore, useInterviewStore } from './interviewStore';
import {
  createRecognitionIntake,
  type LiveRecognitionMessage,
  type RecognitionIntake,
} from './recognitionIntake';

const T0 = 1_700_000_000_000;
const store = () => useInterviewStore.getState();

let intake: RecognitionIntake;
let tracer: ReturnType<typeof createTurnTracer>;
let phases: [string, Record<string, unknown>][];
let published: [number, Speaker | 'all', string][];
let unsubscribe: () => void;

/** Feeds messages at their times (ms after T0), running due timers in between. */
function feed(script: [number, Speaker, LiveRecognitionMessage][]) {
  for (const [at, speaker, message] of script) {
    vi.advanceTimersByTime(T0 + at - Date.now());
    intake.handle(speaker, message);
  }
}

const interim = (text: string): LiveRecognitionMessage => ({ kind: 'interim', text });
const final = (text: string, confidence = 0.9): LiveRecognitionMessage => ({
  kind: 'final',
  text,
  confidence,
});

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  resetInterviewStore();
  tracer = createTurnTracer();
  intake = createRecognitionIntake(useInterviewStore, tracer);
  phases = [];
  setLiveFlowEnvironment(() => '1');
  setLiveFlowPrinter((_tag, phase, record) => phases.push([phase, record]));
  published = [];
  unsubscribe = useInterviewStore.subscribe((state, previous) => {
    const t = Date.now() - T0;
    for (const speaker of ['user', 'interviewer'] as const) {
      const text = state.session.interimTranscript[speaker];
      if (text !== undefined && text !== previous.session.interimTranscript[speaker]) {
        published.push([t, speaker, text]);
      }
    }
  });
});

afterEach(() => {
  unsubscribe();
  intake.reset();
  vi.useRealTimers();
  setLiveFlowEnvironment(null);
  setLiveFlowPrinter(null);
});

describe('interim text', () => {
  it('is published at most every 120 ms per speaker, always with its newest text', () => {
    feed([
      [0, 'interviewer', interim('how')],
      [40, 'interviewer', interim('how would')],
      [60, 'user', interim('mm')],
      [100, 'interviewer', interim('how would you')],
      [130, 'interviewer', interim('how would you de')],
      [200, 'interviewer', interim('how would you design')],
    ]);
    vi.advanceTimersByTime(1000);
    expect(published).toEqual([
      [120, 'interviewer', 'how would you'],
      [180, 'user', 'mm'],
      [250, 'interviewer', 'how would you design'],
    ]);
    expect(store().session.interimText).toBe('how would you design');
  });

  it('is published at once on utterance end, and cleared with a pending update dropped by a final', () => {
    feed([
      [0, 'interviewer', interim('tell me')],
      [10, 'interviewer', { kind: 'utterance_end' }],
      [20, 'interviewer', interim('tell me about')],
      [50, 'interviewer', final('tell me about it')],
    ]);
    vi.advanceTimersByTime(1000);
    expect(published).toEqual([
      [10, 'interviewer', 'tell me'],
      [50, 'interviewer', ''],
    ]);
    expect(store().session.interimText).toBe('');
  });

  it('can be cleared for a speaker when capture stops', () => {
    feed([[0, 'user', interim('so I')]]);
    intake.clearInterim('user');
    vi.advanceTimersByTime(500);
    expect(published).toEqual([[0, 'user', '']]);
  });
});

describe('finals', () => {
  const texts = () => store().session.transcript.map((e) => e.text);

  it('adds a trimmed entry with its question mark, confidence and arrival time', () => {
    feed([[5, 'interviewer', final('  why Rust?  ', 0.71)]]);
    expect(store().session.transcript).toEqual([
      {
        id: expect.any(String),
        text: 'why Rust?',
        speaker: 'interviewer',
        timestamp: T0 + 5,
        isQuestion: true,
        confidence: 0.71,
        keywords: [],
      },
    ]);
  });

  it('ignores an empty final and leaves the interim alone', () => {
    feed([
      [0, 'user', interim('uh')],
      [10, 'user', final('   ')],
    ]);
    vi.advanceTimersByTime(200);
    expect(texts()).toEqual([]);
    expect(published).toEqual([[120, 'user', 'uh']]);
  });

  it.each<[string, [number, Speaker, string][], string[], number]>([
    [
      'skips a repeat within 2.5 s',
      [
        [0, 'user', 'We used Postgres.'],
        [2000, 'user', 'we used postgres'],
      ],
      ['We used Postgres.'],
      1,
    ],
    [
      'skips a run of words the previous final contains',
      [
        [0, 'user', 'we used postgres for billing'],
        [2499, 'user', 'Postgres for billing!'],
      ],
      ['we used postgres for billing'],
      1,
    ],
    [
      'keeps a short piece that is only part of the previous final',
      [
        [0, 'user', "I don't know"],
        [1000, 'user', 'No.'],
      ],
      ["I don't know No."],
      0,
    ],
    [
      'keeps a word the previous final holds only inside a longer word',
      [
        [0, 'user', 'we sharded the database'],
        [2000, 'user', 'data'],
      ],
      ['we sharded the database data'],
      0,
    ],
    [
      "keeps the interviewer's one-word follow-up question",
      [
        [0, 'interviewer', 'Tell me how you scaled the ledger.'],
        [2000, 'interviewer', 'How?'],
      ],
      ['Tell me how you scaled the ledger. How?'],
      0,
    ],
    [
      'skips a short piece equal to the previous final',
      [
        [0, 'user', 'Yes.'],
        [1000, 'user', 'yes'],
      ],
      ['Yes.'],
      1,
    ],
    [
      'lets a repeat after 2.5 s through to the merge, which absorbs it',
      [
        [0, 'user', 'we used postgres'],
        [3000, 'user', 'we used postgres'],
      ],
      ['we used postgres'],
      0,
    ],
    [
      'compares against the last accepted final, not the skipped one',
      [
        [0, 'user', 'we scaled the reads'],
        [1000, 'user', 'scaled the reads'],
        [2600, 'user', 'scaled the reads'],
      ],
      ['we scaled the reads'],
      1,
    ],
    [
      'keeps letters of any script',
      [
        [0, 'user', 'café au lait'],
        [1000, 'user', 'cafe au lait'],
      ],
      ['café au lait cafe au lait'],
      0,
    ],
    [
      'never compares across speakers',
      [
        [0, 'user', 'sounds good'],
        [500, 'interviewer', 'sounds good'],
      ],
      ['sounds good', 'sounds good'],
      0,
    ],
  ])('%s', (_, script, expected, skipped) => {
    feed(script.map(([at, speaker, text]) => [at, speaker, final(text)]));
    expect(texts()).toEqual(expected);
    expect(phases.filter(([p]) => p === 'deepgram.transcript_duplicate_skipped')).toHaveLength(
      skipped,
    );
  });

  it('logs finals with the time since speech started and traces interviewer turns', () => {
    feed([
      [0, 'interviewer', { kind: 'speech_started' }],
      [900, 'interviewer', final('hello there', 0.8)],
      [1500, 'interviewer', { kind: 'utterance_end' }],
      [1600, 'user', final('hi')],
    ]);
    expect(phases).toEqual([
      [
        'deepgram.transcript_final',
        expect.objectContaining({
          speaker: 'interviewer',
          chars: 11,
          confidence: 0.8,
          msSinceSpeechStart: 900,
        }),
      ],
      [
        'deepgram.utterance_end',
        expect.objectContaining({ speaker: 'interviewer', msSinceSpeechStart: 1500 }),
      ],
      ['deepgram.transcript_final', expect.objectContaining({ speaker: 'user', chars: 2 })],
    ]);
    expect(tracer.getTurns(1)[0]!.events.map((e) => [e.event, e.ts - T0, e.extra])).toEqual([
      ['interviewer-speech-started', 0, undefined],
      ['interviewer-final', 900, { chars: 11 }],
      ['interviewer-utterance-end', 1500, undefined],
    ]);
  });

  it('leaves msSinceSpeechStart out before any speech start', () => {
    feed([[0, 'user', { kind: 'utterance_end' }]]);
    expect(phases[0]![1]).not.toHaveProperty('msSinceSpeechStart');
  });
});
