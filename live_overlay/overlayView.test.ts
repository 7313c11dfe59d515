import { describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../common/transcript';
import {
  currentInterviewerQuestion,
  formatElapsed,
  formatRowTime,
  overlayStatus,
  overlayTitle,
  resizedBounds,
} from './overlayView';

describe('status, title and elapsed time', () => {
  const now = 1_000_000;
  it.each([
    [now + 4200, false, undefined, 'Reconnecting 5s', true],
    [now + 10, true, undefined, 'Reconnecting 1s', true],
    [now - 1, true, undefined, 'Paused', true],
    [0, false, undefined, 'Live', false],
    // waiting to reconnect after a failure, and trying again once the wait is over
    [0, false, now + 1850, 'Reconnecting 2s', true],
    [0, false, now - 300, 'Reconnecting 1s', true],
    [0, true, now + 1850, 'Paused', true],
    [now + 90_000, false, now + 800, 'Reconnecting 90s', true],
  ])(
    'hold until %i, paused %s, reconnect at %s → %s',
    (hold, paused, reconnectAt, text, warning) => {
      expect(overlayStatus(hold, paused, now, reconnectAt)).toEqual({ text, warning });
    },
  );

  it.each([
    [{}, 'Live interview'],
    [{ company: ' Acme ', jobRole: '  ' }, 'Acme'],
    [{ company: '', jobRole: 'Engineer' }, 'Engineer'],
    [{ company: 'Acme', jobRole: 'Engineer' }, 'Acme · Engineer'],
    [{ company: 'Acme final ', jobRole: ' Acme final' }, 'Acme final'],
  ])('title of %j', (config, title) => {
    expect(overlayTitle(config)).toBe(title);
  });

  it.each([
    [0, '00:00'],
    [59, '00:59'],
    [75 * 60 + 3, '75:03'],
  ])('%i seconds read %s', (seconds, label) => {
    expect(formatElapsed(seconds)).toBe(label);
  });

  it.each([
    [Date.UTC(2026, 11, 16, 9, 5), 'en-US', /^\d{1,2}:05\s?(AM|PM)$/],
    [Date.UTC(2026, 11, 16, 9, 5), 'de-DE', /^\d{1,2}:05$/],
    [0, 'en-US', /^$/],
    [Number.NaN, undefined, /^$/],
    [8.7e15, 'en-US', /^$/],
  ])('a row at %d reads in %s as %s', (time, locale, shape) => {
    expect(formatRowTime(time, locale)).toMatch(shape);
    // The same answer the second time, from the kept formatter.
    expect(formatRowTime(time, locale)).toBe(formatRowTime(time, locale));
  });
});

describe('resizing by the handles', () => {
  const start = { x: 100, y: 100, width: 600, height: 400 };
  it.each([
    ['e', 50, 0, { x: 100, y: 100, width: 650, height: 400 }],
    ['s', 0, -500, { x: 100, y: 100, width: 600, height: 120 }],
    ['w', 30, 0, { x: 130, y: 100, width: 570, height: 400 }],
    ['w', 900, 0, { x: 500, y: 100, width: 200, height: 400 }],
    ['nw', -20, 500, { x: 80, y: 380, width: 620, height: 120 }],
  ] as const)('%s by (%i, %i)', (handle, dx, dy, expected) => {
    expect(resizedBounds(start, handle, dx, dy)).toEqual(expected);
  });
});

describe('current question', () => {
  const entry = (speaker: 'user' | 'interviewer', text: string, at: number): TranscriptEntry => ({
    id: `${speaker}-${at}`,
    text,
    speaker,
    timestamp: at,
    isQuestion: false,
    confidence: 1,
    keywords: [],
  });
  const session = (transcript: TranscriptEntry[], interim = '', lastAnswerTimestamp = 0) => ({
    transcript,
    interimText: '',
    interimTranscript: { interviewer: interim },
    lastAnswerTimestamp,
  });

  it('takes the interviewer turn since the last answer and merges the interim text', () => {
    const transcript = [
      entry('interviewer', 'Old question?', 1000),
      entry('interviewer', 'Tell me about', 5000),
    ];
    expect(
      currentInterviewerQuestion(session(transcript, 'Tell me about a conflict', 2000), 0),
    ).toBe('Tell me about a conflict');
  });

  it('falls back to interviewer entries from the start index when no turn follows the answer', () => {
    const transcript = [entry('interviewer', 'Before', 1000), entry('user', 'hi', 3000)];
    expect(currentInterviewerQuestion(session(transcript, '', 2000), 0)).toBe('Before');
    expect(currentInterviewerQuestion(session(transcript, '', 2000), 1)).toBe('');
  });
});
