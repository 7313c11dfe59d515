import { describe, expect, it, vi } from 'vitest';
import { mergeTurnWithInterim } from '../answers/answerEngine';
import { createAnswerRequester } from './answerRequest';
import type { AnswerSource, RequestOutcome, SuggestionOptions } from './answerSource';
import { PlainAnswer, OVERLAY_ANSWER_CATEGORIES } from './PlainAnswer';
import { overlaySessionFixture } from './testing';

interface Call {
  options: SuggestionOptions;
  /** Ends the request with this answer, or superseded without one. */
  finish(text: string | undefined): void;
  /** Ends the request as failed, with the message the engine showed. */
  fail(message: string): void;
}

/** An engine whose answers the test releases one by one. */
function scriptedSource() {
  const calls: Call[] = [];
  const source: AnswerSource = {
    requestAnswer: (options) =>
      new Promise<RequestOutcome>((resolve) =>
        calls.push({
          options,
          finish: (text) =>
            resolve(text === undefined ? { kind: 'superseded' } : { kind: 'answer', text }),
          fail: (message) => resolve({ kind: 'failed', text: message }),
        }),
      ),
    warmupSession: async () => {},
    clearAllPrefetches: () => {},
    categories: OVERLAY_ANSWER_CATEGORIES,
    Renderer: PlainAnswer,
  };
  return { source, calls };
}

function setup() {
  const f = overlaySessionFixture();
  const engine = scriptedSource();
  const changeMode = vi.fn((mode: 'full' | 'coding') => f.overlay.getState().setMode(mode));
  const requester = createAnswerRequester({
    session: f.session,
    interview: f.interview,
    overlay: f.overlay,
    source: () => engine.source,
    currentQuestion: () => '',
    changeMode,
    scrollAnswerToTop: () => {},
    monotonicNow: () => f.clock.monotonic,
    now: () => f.clock.now,
    newId: f.newId,
  });
  const ask = (text?: string, category?: 'system-design' | 'behavioral') => {
    const done = requester.triggerManualSuggest(text, category);
    f.clock.monotonic += 200;
    return done;
  };
  return { ...f, ...engine, ask, changeMode };
}

describe('the overlay answer request', () => {
  it('sends the interviewer question with history, pins and screenshots, and records the answer', async () => {
    const t = setup();
    t.say('interviewer', 'How would you shard a database?');
    t.session.setState({
      qaHistory: [{ id: 'r1', question: 'Q1', answer: 'A1', screenshots: [], timestamp: 'x' }],
      pins: [{ id: 'p', question: 'Why us?', screenshots: [] }],
      screenshots: [' data:image/jpeg;base64,AA '],
    });
    const done = t.ask();
    expect(t.session.getState()).toMatchObject({
      answering: true,
      displayQuestion: 'How would you shard a database?',
    });
    expect(t.calls[0]!.options).toEqual({
      focusOverride: 'How would you shard a database?',
      screenshots: ['data:image/jpeg;base64,AA'],
      sessionHistory: [{ q: 'Q1', a: 'A1' }],
      qaHistory: [{ q: 'Q1', a: 'A1' }],
      pinnedQuestions: ['Pinned 1: Why us?'],
      extraContext: 'Live interview, spoken out loud. Answer only the question just asked.',
    });
    t.interview.getState().setCurrentSuggestionMode('coding');
    t.calls[0]!.finish('  Hash the key.  ');
    await done;
    const state = t.session.getState();
    expect(state.answering).toBe(false);
    expect(state.qaHistory[1]).toMatchObject({
      question: 'How would you shard a database?',
      answer: 'Hash the key.',
      mode: 'coding',
      screenshots: ['data:image/jpeg;base64,AA'],
    });
    expect(state.settledTurns).toEqual([
      {
        id: state.qaHistory[1]!.id,
        question: 'How would you shard a database?',
        answer: 'Hash the key.',
        mode: 'coding',
      },
    ]);
    expect(state.screenshots).toEqual([]);
    expect(state.pending).toBeNull();
  });

  it('keeps screenshots taken while the answer was being written for the next answer', async () => {
    const t = setup();
    t.session.setState({ screenshots: ['data:image/jpeg;base64,OLD'] });
    const done = t.ask('Reverse a list');
    t.session.setState((s) => ({ screenshots: [...s.screenshots, 'data:image/jpeg;base64,NEW'] }));
    t.calls[0]!.finish('Two pointers.');
    await done;
    expect(t.session.getState().screenshots).toEqual(['data:image/jpeg;base64,NEW']);
    expect(t.session.getState().qaHistory[0]!.screenshots).toEqual(['data:image/jpeg;base64,OLD']);
  });

  it('after a failure shows its message, adds no record, keeps the screenshots and finds the question again', async () => {
    const t = setup();
    t.say('interviewer', 'How do you scale reads?');
    t.session.setState({ screenshots: ['data:image/jpeg;base64,AA'] });
    const failed = t.ask();
    t.calls[0]!.fail('Unable to generate an answer right now. Please try again.');
    await failed;
    expect(t.session.getState()).toMatchObject({
      qaHistory: [],
      settledTurns: [
        {
          question: 'How do you scale reads?',
          answer: 'Unable to generate an answer right now. Please try again.',
        },
      ],
      screenshots: ['data:image/jpeg;base64,AA'],
      pending: null,
      answering: false,
    });
    // Try again: the same question, with the same screenshots.
    const retry = t.ask();
    expect(t.calls[1]!.options).toMatchObject({
      focusOverride: 'How do you scale reads?',
      screenshots: ['data:image/jpeg;base64,AA'],
    });
    t.calls[1]!.finish('Replicas.');
    await retry;
    expect(t.session.getState().qaHistory.map((r) => r.answer)).toEqual(['Replicas.']);
    expect(t.session.getState().screenshots).toEqual([]);
  });

  it('ignores a second press within 150 ms and any press while paused', async () => {
    const t = setup();
    const first = t.ask('One');
    t.clock.monotonic -= 100; // the second press comes 100 ms after the first
    void t.ask('Two');
    expect(t.calls).toHaveLength(1);
    t.calls[0]!.finish('ok');
    await first;
    t.overlay.getState().setPause(true);
    await t.ask('Three');
    expect(t.calls).toHaveLength(1);
  });

  it('sends nothing and changes nothing when there is no question, even with screenshots', async () => {
    const t = setup();
    t.session.setState({ screenshots: ['data:image/jpeg;base64,AA'] });
    const before = t.session.getState();
    await t.ask();
    expect(t.calls).toHaveLength(0);
    expect(t.session.getState()).toMatchObject({
      answering: false,
      screenshots: before.screenshots,
      displayQuestion: '',
    });
  });

  it('uses the typed question first and empties the box; a category travels with the request', async () => {
    const t = setup();
    t.say('interviewer', 'Spoken question?');
    t.session.setState({ manualQuestion: '  Typed question  ' });
    void t.ask(undefined, 'behavioral');
    expect(t.calls[0]!.options).toMatchObject({
      focusOverride: 'Typed question',
      category: 'behavioral',
    });
    expect(t.session.getState().manualQuestion).toBe('');
  });

  it('with no interviewer heard, takes the user’s own latest turn', () => {
    const t = setup();
    t.say('user', 'What is a bloom filter');
    void t.ask();
    expect(t.calls[0]!.options.focusOverride).toBe('What is a bloom filter');
  });

  it('a superseded request adds no record and leaves the newer one answering', async () => {
    const t = setup();
    const first = t.ask('First');
    const second = t.ask('Second');
    t.calls[0]!.finish(undefined);
    await first;
    expect(t.session.getState().answering).toBe(true);
    t.calls[1]!.finish('Second answer');
    await second;
    expect(t.session.getState().qaHistory.map((r) => r.question)).toEqual(['Second']);
  });

  it('an answer asked from the minimized bar expands the overlay to the last larger size first', () => {
    const t = setup();
    t.overlay.getState().setMode('stealth');
    t.session.setState({ lastNonMinimizedMode: 'coding' });
    void t.ask('Anything');
    expect(t.changeMode).toHaveBeenCalledWith('coding');
  });
});

describe('merging the interviewer turn with the interim text', () => {
  it.each([
    ['Tell me', '', 'Tell me'],
    ['', 'about you', 'about you'],
    ['Tell me about you', 'about you', 'Tell me about you'],
    ['Tell me', 'tell me about you', 'tell me about you'],
    ['Tell me', 'why  now', 'Tell me why now'],
  ])('%j + %j', (turn, interim, merged) => {
    expect(mergeTurnWithInterim(turn, interim)).toBe(merged);
  });
});
