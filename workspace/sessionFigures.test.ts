import { describe, expect, it } from 'vitest';
import {
  countSessionScreenshots,
  dateGroupOf,
  formatCardDuration,
  formatDetailDuration,
  formatReportDuration,
  formatSessionTimestamp,
  groupSessionsByDate,
  reportFileName,
  sessionInsights,
  sortQaRecords,
} from './sessionFigures';

/** Local wall-clock time as the ISO text a session carries. */
const local = (y: number, m: number, d: number, h = 12, min = 0) =>
  new Date(y, m - 1, d, h, min).toISOString();

describe('date groups (weeks start on Monday)', () => {
  // Sunday 11 January 2026, 09:00.
  const sunday = new Date(2026, 0, 11, 9, 0);
  // Monday 12 January 2026, 00:30.
  const monday = new Date(2026, 0, 12, 0, 30);
  it.each([
    ['earlier today', sunday, local(2026, 1, 11, 0, 0), 'Today'],
    ['yesterday evening', sunday, local(2026, 1, 10, 23, 59), 'Yesterday'],
    ['last Monday with today a Sunday', sunday, local(2026, 1, 5, 0, 0), 'This week'],
    ['the Sunday before that', sunday, local(2026, 1, 4, 23, 59), 'Earlier'],
    ['yesterday in the previous week', monday, local(2026, 1, 11, 20, 0), 'Yesterday'],
    ['two days ago across the week start', monday, local(2026, 1, 10, 20, 0), 'Earlier'],
    ['later this week', monday, local(2026, 1, 15), 'This week'],
    ['next week', monday, local(2026, 1, 19), 'Earlier'],
    ['no date', sunday, null, 'Earlier'],
    ['an invalid date', sunday, 'yesterday-ish', 'Earlier'],
  ])('%s', (_, now, createdAt, label) => {
    expect(dateGroupOf(createdAt, now)).toBe(label);
  });

  it('lists non-empty groups in order, keeping the given order inside each', () => {
    const sessions = [
      { id: 'a', createdAt: null },
      { id: 'b', createdAt: local(2026, 1, 11, 8) },
      { id: 'c', createdAt: local(2026, 1, 6) },
      { id: 'd', createdAt: local(2026, 1, 11, 7) },
    ];
    expect(groupSessionsByDate(sessions, sunday)).toEqual([
      { label: 'Today', items: [sessions[1], sessions[3]] },
      { label: 'This week', items: [sessions[2]] },
      { label: 'Earlier', items: [sessions[0]] },
    ]);
  });
});

describe('records', () => {
  it('orders by sort order, then by time (createdAt before timestamp, else 0)', () => {
    const records = [
      { id: 'two', sortOrder: 2 },
      { id: 'late', sortOrder: 1, createdAt: '2026-01-05T10:00:02Z' },
      { id: 'zero', sortOrder: 0 },
      { id: 'early', sortOrder: 1, timestamp: Date.parse('2026-01-05T10:00:01Z') },
      { id: 'none' },
    ];
    expect(sortQaRecords(records).map((r) => r.id)).toEqual([
      'zero',
      'none',
      'early',
      'late',
      'two',
    ]);
    expect(records.map((r) => r.id)[0]).toBe('two');
  });

  it('counts screenshots over all records', () => {
    expect(countSessionScreenshots([{ screenshots: ['a', 'b'] }, {}, { screenshots: ['c'] }])).toBe(
      3,
    );
  });
});

describe('durations', () => {
  it.each([
    [undefined, '—', '0m', '0m'],
    [0, '0s', '0m', '0m'],
    [45, '45s', '45s', '45s'],
    [65, '1m 05s', '1m 5s', '1m 05s'],
    [120, '2m', '2m 0s', '2m 00s'],
    [3725, '62m 05s', '62m 5s', '62m 05s'],
  ])('%s s → card %s, detail %s, report %s', (value, card, detail, report) => {
    expect(formatCardDuration(value)).toBe(card);
    expect(formatDetailDuration(value)).toBe(detail);
    expect(formatReportDuration(value)).toBe(report);
  });

  it('formats card timestamps in US English', () => {
    expect(formatSessionTimestamp(local(2026, 1, 5, 15, 7))).toBe('Jan 5, 2026, 3:07 PM');
    expect(formatSessionTimestamp('nope')).toBe('—');
  });
});

describe('insights', () => {
  const now = new Date(2026, 0, 11, 18, 0); // a Sunday
  it('sums, averages and ranks', () => {
    const sessions = [
      { id: 'a', createdAt: local(2026, 1, 11), duration: 610, aiResponsesCount: 1 },
      { id: 'b', createdAt: local(2026, 1, 9), duration: 50, aiResponsesCount: 4 },
      { id: 'c', createdAt: local(2026, 1, 9), aiResponsesCount: 0 },
      { id: 'd', createdAt: local(2026, 1, 5), duration: 200, aiResponsesCount: 4 },
      { id: 'e', createdAt: local(2026, 1, 4), duration: 60 },
    ];
    const figures = sessionInsights(sessions, now);
    expect(figures).toMatchObject({
      sessions: 5,
      liveMinutes: 15, // 920 s
      answers: 9,
      answersPerSession: 2,
      averageMinutes: 3,
      tallestDay: 2,
      activeDays: 3,
    });
    expect(figures.lastSevenDays).toEqual([
      { label: 'Mon', count: 1 },
      { label: 'Tue', count: 0 },
      { label: 'Wed', count: 0 },
      { label: 'Thu', count: 0 },
      { label: 'Fri', count: 2 },
      { label: 'Sat', count: 0 },
      { label: 'Sun', count: 1 },
    ]);
    expect(figures.mostAssisted.map((s) => s.id)).toEqual(['b', 'd', 'a']);
  });

  it('answers zeros without sessions and a tallest day of at least 1', () => {
    expect(sessionInsights([], now)).toMatchObject({
      sessions: 0,
      answersPerSession: 0,
      averageMinutes: 0,
      tallestDay: 1,
      activeDays: 0,
      mostAssisted: [],
    });
  });
});

describe('report file name', () => {
  it.each([
    [
      { company: 'Acme / Backend  Round', createdAt: '2026-01-05T12:00:00Z' },
      'Acme-Backend-Round-2026-01-05.pdf',
    ],
    [{ company: '///', createdAt: null }, 'session-export.pdf'],
    [{ company: null, createdAt: '2026-01-05T23:30:00-05:00' }, 'session-2026-01-06.pdf'],
    [{ company: 'Ünïcode ✓ name_1', createdAt: 'bad' }, 'ncode-name_1-export.pdf'],
    [{ company: 'x'.repeat(80), createdAt: null }, `${'x'.repeat(60)}-export.pdf`],
  ])('%o → %s', (session, name) => {
    expect(reportFileName({ id: '1', ...session })).toBe(name);
  });
});
