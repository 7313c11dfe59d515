import { describe, expect, it } from 'vitest';
import { capLiveScreenshots } from '../answers/answerCategories';
import {
  answerCopyText,
  answerScrollStep,
  historyNavTarget,
  readStoredRecords,
  recordsForStorage,
  recordTurns,
  THREAD_SEPARATOR,
  withoutSentScreenshots,
  withPin,
  type PinnedQuestion,
  type QaRecord,
} from './liveSession';

const record = (id: string, answer = `answer ${id}`): QaRecord => ({
  id,
  question: `question ${id}`,
  answer,
  screenshots: [],
  timestamp: '2026-12-15T10:00:00.000Z',
});

describe('history navigation', () => {
  const records = [record('1'), record('2'), record('3')];

  it('walks from the live view to the oldest record and back, stopping at both ends', () => {
    const walk = (from: string | null, step: 1 | -1, times: number) => {
      const seen: (string | null)[] = [];
      let at = from;
      for (let i = 0; i < times; i++) {
        at = historyNavTarget(records, at, step) ?? null;
        seen.push(at);
      }
      return seen;
    };
    expect(walk(null, 1, 4)).toEqual(['3', '2', '1', '1']);
    expect(walk('1', -1, 4)).toEqual(['2', '3', null, null]);
  });

  it('does nothing without records and treats an unknown selection as the live view', () => {
    expect(historyNavTarget([], null, 1)).toBeUndefined();
    expect(historyNavTarget(records, 'gone', 1)).toBe('3');
  });
});

describe('copy', () => {
  const turn = (answer: string) => ({ id: answer, question: 'q', answer });

  it.each([
    ['one settled turn, nothing streaming', undefined, [turn(' only ')], '', 'only'],
    ['settled turns and streaming text', undefined, [turn('a'), turn(' ')], ' b ', 'a\n\n—\n\nb'],
    ['nothing at all', undefined, [], '  ', ''],
    [
      'a selected record, whole',
      record('1', ` x ${THREAD_SEPARATOR} y `),
      [turn('a')],
      'b',
      `x ${THREAD_SEPARATOR} y`,
    ],
  ])('%s', (_name, selected, turns, streaming, expected) => {
    expect(answerCopyText(selected, turns, streaming)).toBe(expected);
  });
});

describe('record turns', () => {
  it('splits at the thread separator, drops empty parts, and gives the question to the first', () => {
    const turns = recordTurns(record('7', ` one ${THREAD_SEPARATOR}  ${THREAD_SEPARATOR} two `));
    expect(turns.map((t) => [t.question, t.answer])).toEqual([
      ['question 7', 'one'],
      ['', 'two'],
    ]);
  });
});

describe('pins', () => {
  const pin = (question: string, extra: Partial<PinnedQuestion> = {}): PinnedQuestion => ({
    id: question,
    question,
    screenshots: [],
    ...extra,
  });

  it('keeps one pin per question whatever its letter case, and drops the oldest beyond five', () => {
    let pins: readonly PinnedQuestion[] = [];
    pins = withPin(pins, pin('Design a cache'));
    const same = withPin(pins, pin('design A CACHE '));
    expect(same).toBe(pins);
    for (const q of ['b', 'c', 'd', 'e', 'f']) pins = withPin(pins, pin(q));
    expect(pins.map((p) => p.question)).toEqual(['b', 'c', 'd', 'e', 'f']);
    expect(withPin(pins, pin('   '))).toBe(pins);
  });
});

describe('screenshots', () => {
  it('caps to the last ten trimmed, non-empty entries', () => {
    const shots = Array.from({ length: 11 }, (_, i) => ` s${i + 1} `);
    expect(capLiveScreenshots([...shots, '', 7])).toEqual(
      Array.from({ length: 10 }, (_, i) => `s${i + 2}`),
    );
  });

  it('removes only the screenshots that were sent, each once', () => {
    expect(withoutSentScreenshots(['a', 'b', 'a', 'c'], ['a', 'b'])).toEqual(['a', 'c']);
    expect(withoutSentScreenshots(['a', 'late'], ['a'])).toEqual(['late']);
    expect(withoutSentScreenshots(['x'], [])).toEqual(['x']);
  });
});

describe('answer scroll step', () => {
  it.each([
    [300, 1000, 56],
    [600, 2000, 88],
    [400, 1000, 72],
    [300, 302, 0],
    [300, 200, 0],
  ])('visible %i, content %i → %i', (visible, content, step) => {
    expect(answerScrollStep(visible, content)).toBe(step);
  });
});

describe('stored records', () => {
  it('mirrors every record, with screenshots only for the newest within the budget', () => {
    const withShots = (id: string, size: number) => ({
      ...record(id),
      screenshots: ['x'.repeat(size)],
    });
    const stored = recordsForStorage(
      [withShots('1', 40), withShots('2', 50), withShots('3', 40)],
      100,
    );
    expect(stored.map((r) => [r.id, r.screenshots.length])).toEqual([
      ['1', 0],
      ['2', 1],
      ['3', 1],
    ]);
  });

  it('takes well-formed records and drops the rest', () => {
    const good = { ...record('1'), mode: 'coding', screenshots: [' s ', ''] };
    expect(readStoredRecords([good, { id: 2 }, null, 'x'])).toEqual([
      { ...good, screenshots: ['s'] },
    ]);
    expect(readStoredRecords('nope')).toEqual([]);
  });
});
