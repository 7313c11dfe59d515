import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Speaker, TranscriptEntry } from '../common/transcript';
import {
  SOLO_MODE_INTERVIEWER_SILENCE_MS,
  createDetectionTrigger,
  detectQuestionShape,
  extractFocusQuestion,
  formatTranscriptTail,
  getLatestCandidateTurnText,
  getLatestInterviewerTurnText,
  hasInterviewerAudio,
  sameNormalizedQuestion,
  type DetectionTrigger,
} from './questionDetection';

describe('detectQuestionShape', () => {
  it.each([
    ['what is closure', 0.7, true],
    ['hello there?', 0.7, true],
    ['Tell me...', 0.9, true],
    ['why? why?', 0, false],
    ['I worked on the payment system last year', 0.65, true],
    ['okay so the store', 0.55, true],
    ['thanks, that makes sense', 0, false],
    ['Explain closures in JavaScript', 1, true],
    ['we use a load balancer in front', 0.55, true],
    // Single signs below the threshold, and pairs that reach it.
    ['Could we move on now', 0.5, false],
    ['I can explain later', 0.2, false],
    ['the graph was fine', 0.25, false],
    ['I like the design', 0.3, false],
    ['I wrote it in Java', 0.45, false],
    ['I wrote it in java script', 0.45, false],
    ['we practised on HackerRank a lot', 0.25, false],
    ['we practised on hacker  rank a lot', 0.25, false],
    ['did you use a sliding window', 0.75, true],
    ['walk me through it', 0.7, true],
    ['Tell me about yourself', 0.7, true],
    ['is it   done\n?', 1, true],
    // Whole words only: "whatever" is no opener, "javascripts" no technology.
    ['whatever you like', 0, false],
    ['feedback loops matter', 0, false],
    ['her javascripts folder, so', 0, false],
    ['so the services part', 0.55, true],
    // A word on both the technology and the concept list counts for one of them.
    ['our component library is big', 0, false],
    ['the Components  folder grew', 0, false],
    ['our React component library is big', 0.55, true],
    ['each component has two parts', 0.55, true],
    ['one component, then another component', 0, false],
    ['tell me a little bit about your distributed system design experience', 1, true],
  ])('%j scores %d', (text, score, isQuestion) => {
    const result = detectQuestionShape(text);
    expect(result.score).toBeCloseTo(score, 10);
    expect(result.isQuestion).toBe(isQuestion);
  });

  it('returns the text with whitespace collapsed', () => {
    expect(detectQuestionShape('  what  is\n a  closure ').text).toBe('what is a closure');
  });

  it('counts each rule once however often it matches', () => {
    expect(detectQuestionShape('what? what? what? what?').score).toBe(1);
    expect(detectQuestionShape('we have a feed, a feed and a feed').score).toBe(0.55);
  });
});

describe('extractFocusQuestion and formatTranscriptTail', () => {
  it.each([
    ['', ''],
    ['  a \n b ', 'a b'],
    ['x'.repeat(1400), 'x'.repeat(1400)],
  ])('extractFocusQuestion keeps %#', (text, expected) => {
    expect(extractFocusQuestion(text)).toBe(expected);
  });

  it('cuts a long turn to its last 1400 characters, trimmed', () => {
    const text = `${'a'.repeat(599)} ${'b'.repeat(1399)}`;
    expect(extractFocusQuestion(text)).toBe('b'.repeat(1399));
    expect(extractFocusQuestion('c'.repeat(2000))).toHaveLength(1400);
  });

  /** User lines of "[user]: " and `chars` characters. */
  const lines = (n: number, chars = 10): TranscriptEntry[] =>
    Array.from({ length: n }, (_, i) => entry('user', 'x'.repeat(chars), i));

  it('writes speaker-tagged lines of the last entries', () => {
    const rows = transcript([
      ['interviewer', 't0', 0],
      ['user', 't1', 1],
      ['interviewer', 't2', 2],
    ]);
    expect(formatTranscriptTail(rows, { maxEntries: 2 })).toBe('[user]: t1\n[interviewer]: t2');
  });

  it('returns two entries whole whatever the limit', () => {
    expect(formatTranscriptTail(lines(2, 500), { maxEntries: 2, maxChars: 10 })).toHaveLength(
      2 * 508 + 1,
    );
  });

  it('drops the oldest 15 percent of lines while too long, stopping at 8 lines', () => {
    // Lines of 18 characters; 36 lines shrink 36 → 30 → 25 → 21 → 17 → 14 → 11 → 9 → 7.
    const all = lines(40, 10);
    expect(formatTranscriptTail(all, { maxChars: 30 * 19 - 1 }).split('\n')).toHaveLength(30);
    expect(formatTranscriptTail(all, { maxChars: 30 * 19 - 2 }).split('\n')).toHaveLength(25);
    expect(formatTranscriptTail(all, { maxChars: 1 }).split('\n')).toHaveLength(7);
    expect(formatTranscriptTail(all).split('\n')).toHaveLength(36);
  });
});

function entry(speaker: Speaker, text: string, seconds: number): TranscriptEntry {
  return {
    id: `${speaker}-${seconds}`,
    text,
    speaker,
    timestamp: 1_000_000 + seconds * 1000,
    isQuestion: false,
    confidence: 0.9,
    keywords: [],
  };
}
const at = (seconds: number) => 1_000_000 + seconds * 1000;
type Row = [Speaker, string, number];
const transcript = (rows: Row[]) => rows.map(([s, t, sec]) => entry(s, t, sec));

describe('getLatestInterviewerTurnText', () => {
  it.each<[string, Row[], object, string]>([
    [
      'passes over a short user acknowledgement',
      [
        ['interviewer', 'how would you', 0],
        ['user', 'mm', 1],
        ['interviewer', 'design twitter', 3],
      ],
      {},
      'how would you design twitter',
    ],
    [
      'ends at a user entry of six words or more',
      [
        ['interviewer', 'how would you', 0],
        ['user', 'yes I have done that many times before', 1],
        ['interviewer', 'design twitter', 3],
      ],
      {},
      'design twitter',
    ],
    [
      'ends at a silence of more than 12 seconds',
      [
        ['interviewer', 'first', 0],
        ['interviewer', 'second', 13],
      ],
      {},
      'second',
    ],
    [
      'keeps a silence of exactly 12 seconds, measured piece to piece',
      [
        ['interviewer', 'a', 0],
        ['interviewer', 'b', 12],
        ['interviewer', 'c', 24],
        ['user', 'ok', 25],
      ],
      {},
      'a b c',
    ],
    [
      'is empty when the newest interviewer entry is at the checkpoint',
      [
        ['interviewer', 'old question', 0],
        ['interviewer', 'still old', 5],
        ['user', 'my answer', 6],
      ],
      { sinceTimestamp: at(5) },
      '',
    ],
    [
      'stops at the checkpoint',
      [
        ['interviewer', 'old', 0],
        ['interviewer', 'new one', 2],
      ],
      { sinceTimestamp: at(0) },
      'new one',
    ],
    [
      'joins at most maxSegments pieces',
      [
        ['interviewer', 'a', 0],
        ['interviewer', 'b', 1],
        ['interviewer', 'c', 2],
      ],
      { maxSegments: 2 },
      'b c',
    ],
    [
      'passes over blank interviewer entries and collapses whitespace',
      [
        ['interviewer', ' tell  me ', 0],
        ['interviewer', '   ', 1],
        ['interviewer', 'about it', 2],
        ['interviewer', '  ', 3],
      ],
      {},
      'tell me about it',
    ],
    ['is empty without interviewer entries', [['user', 'hello there', 0]], {}, ''],
  ])('%s', (_, rows, options, expected) => {
    expect(getLatestInterviewerTurnText(transcript(rows), options)).toBe(expected);
  });
});

describe('getLatestCandidateTurnText', () => {
  it.each<[string, Row[], object, string]>([
    [
      'skips interviewer entries',
      [
        ['user', 'so the question is', 0],
        ['interviewer', 'mm', 2],
        ['user', 'how to scale reads', 4],
      ],
      {},
      'so the question is how to scale reads',
    ],
    [
      'ends at a gap of more than 12 seconds',
      [
        ['user', 'earlier', 0],
        ['user', 'later', 12.001],
      ],
      {},
      'later',
    ],
    [
      'ends at the checkpoint',
      [
        ['user', 'before', 0],
        ['user', 'after', 1],
      ],
      { sinceTimestamp: at(0) },
      'after',
    ],
    ['is empty without user entries', [['interviewer', 'hi', 0]], {}, ''],
  ])('%s', (_, rows, options, expected) => {
    expect(getLatestCandidateTurnText(transcript(rows), options)).toBe(expected);
  });
});

describe('hasInterviewerAudio', () => {
  it.each<[string, Row[], number | undefined, boolean]>([
    ['no interviewer entries', [['user', 'hi', 0]], undefined, false],
    ['only blank interviewer entries', [['interviewer', ' ', 0]], undefined, false],
    [
      'any interviewer entry without a window',
      [
        ['interviewer', 'hi', 0],
        ['user', 'x', 999],
      ],
      0,
      true,
    ],
    [
      'silent for 130 s of transcript (solo mode)',
      [
        ['interviewer', 'hi', 0],
        ['user', 'x', 130],
      ],
      SOLO_MODE_INTERVIEWER_SILENCE_MS,
      false,
    ],
    [
      'heard 100 s before the newest entry',
      [
        ['interviewer', 'hi', 0],
        ['user', 'x', 100],
      ],
      SOLO_MODE_INTERVIEWER_SILENCE_MS,
      true,
    ],
    [
      'heard exactly 120 s before',
      [
        ['interviewer', 'hi', 0],
        ['user', 'x', 120],
      ],
      SOLO_MODE_INTERVIEWER_SILENCE_MS,
      true,
    ],
  ])('%s', (_, rows, withinMs, expected) => {
    expect(hasInterviewerAudio(transcript(rows), { withinMs })).toBe(expected);
  });
});

describe('detection trigger', () => {
  let fired: [number, string][];
  let trigger: DetectionTrigger;
  const T0 = 1_700_000_000_000;
  const evaluate = (
    question: string,
    extra: Partial<{ paused: boolean; answering: boolean }> = {},
  ) => trigger.evaluate({ question, paused: false, answering: false, ...extra });
  const advance = (ms: number) => vi.advanceTimersByTime(ms);

  beforeEach(() => {
    vi.useFakeTimers({ now: T0 });
    fired = [];
    trigger = createDetectionTrigger({ onTrigger: (q) => fired.push([Date.now() - T0, q]) });
  });
  afterEach(() => vi.useRealTimers());

  it('fires 140 ms after the question stops changing', () => {
    evaluate('how would you');
    advance(100);
    evaluate('how would you design');
    advance(100);
    evaluate('  how would you design a cache ');
    advance(139);
    expect(fired).toEqual([]);
    advance(1);
    expect(fired).toEqual([[340, 'how would you design a cache']]);
    expect(trigger.lastTrigger()).toEqual({ text: 'how would you design a cache', at: T0 + 340 });
  });

  it.each([
    ['too short', 'why? why?', {}],
    ['not question-shaped', 'thanks, that makes sense', {}],
    ['paused', 'how would you design a cache', { paused: true }],
    ['answering', 'how would you design a cache', { answering: true }],
  ])('does nothing when %s, and cancels a pending wait', (_, question, extra) => {
    evaluate('what is a closure');
    advance(50);
    evaluate(question, extra);
    advance(1000);
    expect(fired).toEqual([]);
  });

  it('skips a near-identical question within 2200 ms, but not a grown one or a late one', () => {
    evaluate('how would you design a cache');
    advance(140);
    evaluate('How would you design a cache?');
    advance(500);
    expect(fired).toHaveLength(1);
    evaluate('how would you design a cache for images');
    advance(140);
    expect(fired.map(([, q]) => q)).toEqual([
      'how would you design a cache',
      'how would you design a cache for images',
    ]);
    advance(2200);
    evaluate('How would you design a cache for images?');
    advance(140);
    expect(fired).toHaveLength(3);
  });

  it('forgets the last trigger when cleared', () => {
    evaluate('what is a closure');
    advance(140);
    trigger.clear();
    evaluate('what is a closure');
    advance(140);
    expect(fired).toHaveLength(2);
  });

  it('uses the similarity it is given', () => {
    const similarity = vi.fn(() => 0.95);
    trigger = createDetectionTrigger({ onTrigger: (q) => fired.push([0, q]), similarity });
    evaluate('what is a closure');
    advance(140);
    evaluate('what is a monad, then');
    advance(140);
    expect(fired).toHaveLength(1);
    expect(similarity).toHaveBeenCalledWith('what is a monad, then', 'what is a closure');
  });

  it.each([
    ['How would you design a cache?', 'how would you design a cache', 1],
    ['Ça va?', 'ça va', 1],
    ['', '', 0],
    ['a cache', 'a cash', 0],
  ])('sameNormalizedQuestion(%j, %j) is %d', (a, b, expected) => {
    expect(sameNormalizedQuestion(a, b)).toBe(expected);
  });
});
