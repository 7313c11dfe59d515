import { afterEach, describe, expect, it } from 'vitest';
import { resetLiveRuntime, setLiveRuntime } from '../common/liveRuntime';
import type { Speaker, TranscriptEntry } from '../common/transcript';
import {
  buildCurrentInterviewerQuestion,
  buildVisibleLiveTranscript,
  compactTranscriptText,
  extractInterviewerInterim,
  normalizeTranscriptText,
  repeatsTranscriptText,
} from './transcriptViews';

afterEach(resetLiveRuntime);

describe('compactTranscriptText and extractInterviewerInterim', () => {
  it('collapses whitespace', () => {
    expect(compactTranscriptText(' a \n\t b  ')).toBe('a b');
  });

  it.each([
    ['[them]: what about scaling', 'what about scaling'],
    ['  [INTERVIEWER]:why  ', 'why'],
    ['[Them]:', ''],
    ['[Them]:    ', ''],
    ['hello', ''],
    ['[User]: hi', ''],
    ['x [Them]: hi', ''],
  ])('extractInterviewerInterim(%j) is %j', (text, expected) => {
    expect(extractInterviewerInterim(text)).toBe(expected);
  });
});

describe('normalizeTranscriptText and repeatsTranscriptText', () => {
  it.each([
    ['  Hello,   World!! ', 'hello world'],
    ['Ärger — über 5€', 'ärger über 5'],
    ['...', ''],
  ])('normalizeTranscriptText(%j) is %j', (text, expected) => {
    expect(normalizeTranscriptText(text)).toBe(expected);
  });

  it.each([
    ['We used Postgres.', 'we used postgres', true],
    ['we moved the ledger to postgres', 'The ledger to Postgres!', true],
    ['we moved the ledger to postgres', 'moved to postgres', false],
    ['the database layer', 'data base layer', false],
    ['we sharded the database', 'the database', false],
    ["I don't know", 'no', false],
    ['ok', 'OK!', true],
    ['...', '...', false],
    ['', 'anything', false],
  ])('%j repeated by %j: %s', (text, piece, expected) => {
    expect(repeatsTranscriptText(text, piece)).toBe(expected);
  });
});

describe('buildCurrentInterviewerQuestion', () => {
  it.each<[string, string[], string, string, string]>([
    [
      'replaces the last text by an interim that extends it',
      ['How would you'],
      'how would you design a cache',
      '',
      'how would you design a cache',
    ],
    [
      'drops an interim the last text contains',
      ['How would you design a cache'],
      'design',
      '',
      'How would you design a cache',
    ],
    [
      'appends any other interim',
      ['Tell me about'],
      'your last project',
      '',
      'Tell me about your last project',
    ],
    ['takes the interim alone', [], '  what is  a closure ', '', 'what is a closure'],
    [
      'drops case-insensitive repeats and empty texts',
      ['Hi', ' ', 'hi', 'Next  question'],
      '',
      '',
      'Hi Next question',
    ],
    ['falls back when nothing is left', ['  '], '', '  fallback text ', 'fallback text'],
  ])('%s', (_, entries, interim, fallback, expected) => {
    expect(
      buildCurrentInterviewerQuestion({
        interviewerEntries: entries.map((text) => ({ text })),
        interviewerInterim: interim,
        fallback,
      }),
    ).toBe(expected);
  });

  it('takes plain texts as well as entries', () => {
    expect(buildCurrentInterviewerQuestion({ interviewerEntries: ['a  b', { text: 'c' }] })).toBe(
      'a b c',
    );
  });
});

describe('buildVisibleLiveTranscript', () => {
  const entry = (i: number, speaker: Speaker): TranscriptEntry => ({
    id: `e${i}`,
    text: ` line\n${i} `,
    speaker,
    timestamp: 1000 + i,
    isQuestion: false,
    confidence: 0.9,
    keywords: [],
  });

  it('shows the newest rows with labels, interim text of each speaker last', () => {
    setLiveRuntime({ now: () => 5000 });
    const transcript = [0, 1, 2, 3].map((i) => entry(i, i % 2 ? 'user' : 'interviewer'));
    const rows = buildVisibleLiveTranscript({
      transcript,
      interimTranscript: { interviewer: ' so why ', user: '  ' },
      maxRows: 3,
    });
    expect(rows).toEqual([
      {
        id: 'e2',
        text: 'line 2',
        speaker: 'interviewer',
        label: 'Interviewer',
        time: 1002,
        interim: false,
      },
      { id: 'e3', text: 'line 3', speaker: 'user', label: 'You', time: 1003, interim: false },
      {
        id: 'interim-interviewer',
        text: 'so why',
        speaker: 'interviewer',
        label: 'Interviewer',
        time: 5000,
        interim: true,
      },
    ]);
  });

  it('shows ten rows by default', () => {
    const transcript = Array.from({ length: 15 }, (_, i) => entry(i, 'user'));
    const rows = buildVisibleLiveTranscript({ transcript, interimTranscript: {} });
    expect(rows.map((r) => r.id)).toEqual(Array.from({ length: 10 }, (_, i) => `e${i + 5}`));
  });
});
