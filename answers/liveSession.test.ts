import { afterEach, describe, expect, it } from 'vitest';
import { INTERVIEW } from './fixtures/interview.fixture';
import {
  SimulatedClock,
  createLiveSession,
  expandScript,
  type LiveSession,
} from './fixtures/liveSessionHarness';
import { PREFETCH_REUSE_MIN_SIMILARITY } from './answerEngine';
import { prefetchQuestionSimilarity } from './prefetchStore';
import { detectQuestionShape } from './questionDetection';

const T0 = 1_750_000_000_000;

describe('a recorded interview fed message by message', () => {
  let clock: SimulatedClock;
  let session: LiveSession;

  afterEach(() => {
    session.dispose();
    clock.uninstall();
  });

  it('holds the expected current question and focus after every interviewer turn', () => {
    clock = new SimulatedClock(T0);
    clock.install();
    session = createLiveSession(clock);
    const timeline = expandScript(INTERVIEW, T0);
    expect(INTERVIEW.length).toBeGreaterThanOrEqual(40);
    expect(new Set(INTERVIEW.map((t) => t.speaker))).toEqual(new Set(['user', 'interviewer']));

    const seen: unknown[] = [];
    const wanted: unknown[] = [];
    for (const event of timeline) {
      clock.advanceTo(event.at);
      if (event.type === 'message') {
        session.handle(event.speaker, event.message);
      } else if (event.type === 'answer') {
        session.answer();
      } else {
        const question = session.currentQuestion();
        const { isQuestion } = detectQuestionShape(question);
        const last = session.trigger.lastTrigger();
        seen.push({
          turn: event.turn,
          question,
          isQuestion,
          focus: session.answerQuestion(),
          // A question-shaped current question has been handed to the background answer, in a
          // form close enough for the Answer command to reuse.
          prefetched: isQuestion
            ? prefetchQuestionSimilarity(last?.text ?? '', question) >=
              PREFETCH_REUSE_MIN_SIMILARITY
            : null,
        });
        wanted.push({
          turn: event.turn,
          ...event.expect,
          focus: event.expect.focus ?? event.expect.question,
          prefetched: event.expect.isQuestion ? true : null,
        });
      }
    }
    expect(seen).toEqual(wanted);
    expect(wanted.length).toBeGreaterThanOrEqual(20);

    const { transcript } = session.store.getState().session;
    // 47 turns give 45 entries: two interviewer turns extend the entry before them.
    expect(transcript).toHaveLength(45);
    // The repeated final of turn 27 was skipped, and its next piece still merged.
    expect(transcript.map((e) => e.text)).toContain(
      "Honestly, I'd move the retry logic out of each service into a shared library.",
    );
    expect(session.prefetched.length).toBeGreaterThan(0);
  });
});
