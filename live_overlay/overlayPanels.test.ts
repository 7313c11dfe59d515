import { describe, expect, it } from 'vitest';
import { currentHistoryRow } from './overlayPanels';

const answered = {
  id: 'r1',
  question: 'How would you design a cache?',
  answer: 'Start with the read pattern.',
  screenshots: [],
  timestamp: '2026-01-01T00:00:00.000Z',
};

const afterFirstAnswer = {
  displayQuestion: answered.question,
  pending: null,
  manualQuestion: '',
  answering: false,
  qaHistory: [answered],
  screenshots: [] as string[],
};

describe('the current row of the questions panel', () => {
  it.each([
    ['nothing new since the answer', afterFirstAnswer, '', '', { question: '', shown: false }],
    [
      'the interviewer asked again',
      afterFirstAnswer,
      'What would you change in this code?',
      '',
      { question: 'What would you change in this code?', shown: true },
    ],
    [
      'a screenshot is attached',
      { ...afterFirstAnswer, screenshots: ['data:image/png;base64,AA'] },
      '',
      '',
      { question: '', shown: true },
    ],
    [
      'the answer is still streaming',
      afterFirstAnswer,
      'What would you change in this code?',
      'Start with',
      { question: answered.question, shown: true },
    ],
    [
      'a new answer is being written',
      { ...afterFirstAnswer, answering: true, displayQuestion: 'Why this team?' },
      '',
      '',
      { question: 'Why this team?', shown: true },
    ],
  ])('%s', (_case, state, currentQuestion, streaming, row) => {
    expect(currentHistoryRow(state, currentQuestion, streaming)).toEqual(row);
  });
});
