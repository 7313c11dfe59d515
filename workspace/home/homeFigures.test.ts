import { describe, expect, it } from 'vitest';
import { greeting, hasResume, sessionRow } from './homeFigures';

describe('greeting', () => {
  it.each([
    ['00:00', 'Good morning'],
    ['11:59', 'Good morning'],
    ['12:00', 'Good afternoon'],
    ['17:59', 'Good afternoon'],
    ['18:00', 'Good evening'],
    ['23:59', 'Good evening'],
  ])('at %s: %s', (time, expected) => {
    const [hours, minutes] = time.split(':').map(Number);
    expect(greeting(new Date(2026, 2, 4, hours, minutes), undefined)).toBe(expected);
  });

  it('adds the first name when there is one', () => {
    const noon = new Date(2026, 2, 4, 12, 0);
    expect(greeting(noon, 'Ada')).toBe('Good afternoon, Ada');
    expect(greeting(noon, '  ')).toBe('Good afternoon');
  });
});

describe('sessionRow', () => {
  const base = { company: 'Acme', createdAt: '2026-03-04T10:00:00Z', aiResponsesCount: 3 };
  it.each([
    [20, '1m · 3 answers'],
    [0, '0m · 3 answers'],
    [89, '1m · 3 answers'],
    [90, '2m · 3 answers'],
    [3600, '60m · 3 answers'],
  ])('%i seconds: %s', (duration, figures) => {
    expect(sessionRow({ ...base, duration }, 'en-US').figures).toBe(figures);
  });

  it('names, dates and counts what is missing', () => {
    expect(
      sessionRow({ company: ' ', duration: Number.NaN, aiResponsesCount: undefined }, 'en-US'),
    ).toEqual({ name: 'Interview session', date: 'Not started', figures: '0m · 0 answers' });
    expect(sessionRow({ ...base, createdAt: 'not a date', duration: 0 }, 'en-US').date).toBe(
      'Not started',
    );
    expect(sessionRow({ ...base, duration: 60 }, 'en-US')).toMatchObject({
      name: 'Acme',
      date: 'Mar 4',
    });
  });
});

it.each([
  [{ resumeId: 'r1' }, true],
  [{ resumeText: 'CV' }, true],
  [{ resumeId: '', resumeText: '' }, false],
  [{}, false],
])('hasResume(%j) is %s', (assistant, expected) => {
  expect(hasResume(assistant)).toBe(expected);
});
