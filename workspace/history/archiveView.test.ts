import { describe, expect, it } from 'vitest';
import { sessionInsights } from '../sessionFigures';
import { archiveSections, readOut, sessionMatches, sortSessions } from './archiveView';

// Sunday 18 January 2026, 12:00 local time.
const NOW = new Date(2026, 0, 18, 12, 0);
const local = (day: number, hour = 10) => new Date(2026, 0, day, hour).toISOString();

const sessions = [
  { id: 'monday', company: 'Globex', createdAt: local(12), duration: 600 },
  { id: 'today', company: 'Acme Corp', createdAt: local(18, 9), duration: 65 },
  { id: 'undated', company: 'Initech', customInstructions: 'Focus on SQL', duration: 3000 },
  { id: 'yesterday', company: 'Umbrella', createdAt: local(17, 21), duration: null },
  { id: 'old', company: '', customInstructions: 'Talk about ACME deals', createdAt: local(2) },
];
const ids = (list: { id: string }[]) => list.map((s) => s.id);

describe('archive search', () => {
  it.each([
    ['', ['monday', 'today', 'undated', 'yesterday', 'old']],
    ['   ', ['monday', 'today', 'undated', 'yesterday', 'old']],
    ['acme', ['today', 'old']],
    ['  SQL ', ['undated']],
    ['nothing like it', []],
  ])('"%s" matches the name or the instructions', (search, expected) => {
    expect(ids(sessions.filter((s) => sessionMatches(s, search)))).toEqual(expected);
  });
});

describe('archive order', () => {
  it('lists newest first with undated sessions last, or longest first', () => {
    expect(ids(sortSessions(sessions, 'recent'))).toEqual([
      'today',
      'yesterday',
      'monday',
      'old',
      'undated',
    ]);
    expect(ids(sortSessions(sessions, 'duration'))).toEqual([
      'undated',
      'monday',
      'today',
      'yesterday',
      'old',
    ]);
  });
});

describe('archive sections', () => {
  it('groups the newest-first list by day and keeps the longest-first list whole', () => {
    const recent = archiveSections(sessions, '', 'recent', NOW);
    expect(recent.shown).toBe(5);
    expect(recent.sections.map((s) => [s.label, ids(s.items)])).toEqual([
      ['Today', ['today']],
      ['Yesterday', ['yesterday']],
      ['This week', ['monday']],
      ['Earlier', ['old', 'undated']],
    ]);
    const longest = archiveSections(sessions, '', 'duration', NOW);
    expect(longest.sections).toHaveLength(1);
    expect(longest.sections[0]!.label).toBeNull();
  });

  it('groups only the matches, and nothing when none match', () => {
    const acme = archiveSections(sessions, 'acme', 'recent', NOW);
    expect(acme.shown).toBe(2);
    expect(acme.sections.map((s) => s.label)).toEqual(['Today', 'Earlier']);
    expect(archiveSections(sessions, 'zzz', 'recent', NOW)).toEqual({ shown: 0, sections: [] });
  });
});

describe('insights read-out', () => {
  const at = (day: number, minutes: number, answers: number) => ({
    id: `${day}-${minutes}`,
    createdAt: local(day),
    duration: minutes * 60,
    aiResponsesCount: answers,
  });
  it.each([
    [
      'three active days, one minute, one answer',
      [at(18, 1, 1), at(16, 1, 1), at(14, 1, 1)],
      [
        'You ran sessions on 3 of the last 7 days. That cadence is the strongest predictor of a calm live round.',
        'Sessions average 1 minute of live time.',
        'The assistant delivers about 1 answer per session.',
      ],
    ],
    [
      'two active days, two minutes, two answers',
      [at(18, 2, 2), at(18, 2, 2), at(15, 2, 2)],
      [
        'Practice on three separate days in a week and these numbers start to mean something.',
        'Sessions average 2 minutes of live time.',
        'The assistant delivers about 2 answers per session.',
      ],
    ],
  ])('%s', (_, list, texts) => {
    expect(readOut(sessionInsights(list, NOW)).map((item) => item.text)).toEqual(texts);
  });
});
