import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInterviewStore, type InterviewStore } from '../audio/interviewStore';
import { createSafeStorage } from '../common/persistedStorage';
import type { Speaker } from '../common/transcript';
import { createTurnTracer } from '../common/turnTracer';
import {
  ANSWER_PATH,
  ANSWER_TEXTS,
  DISPLAY_UPDATE_MS,
  LIVE_ANSWER_FALLBACK_MODEL_ID,
  WARMUP_PATH,
  createAnswerEngine,
  formatPinnedQuestions,
  mergeTurnWithInterim,
  recentTranscriptText,
  stripAnswerFillers,
  type AnswerEngine,
} from './answerEngine';
import { ANSWER_STREAM_STALL_MS } from './answerStream';
import { PREFETCH_PATH, createPrefetchStore, type PrefetchStore } from './prefetchStore';
import { createFakeAnswerApi, type FakeAnswerApi } from './testing/fakeAnswerApi';

const T0 = 1_750_000_000_000;
const clock = {
  now: () => Date.now(),
  monotonicNow: () => Date.now(),
  setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
  clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('answer texts', () => {
  it.each([
    ['Sure! Here it is', 'Here it is'],
    ['  great question — A closure keeps scope', 'A closure keeps scope'],
    ["That's a good question: yes", 'yes'],
    ['OK, done', 'done'],
    ['Okay... fine', 'fine'],
    ['Sure!', ''],
    ['Surely, not', 'Surely, not'],
    ['Well-known patterns help', 'Well-known patterns help'],
    ['Right-click the file', 'Right-click the file'],
    ['Sure, sure, twice', 'sure, twice'],
    ['The answer: sure, yes', 'The answer: sure, yes'],
  ])('fillers: %j shows as %j', (text, shown) => {
    expect(stripAnswerFillers(text)).toBe(shown);
  });

  it.each([
    ['how would you', '', 'how would you'],
    ['', 'design twitter', 'design twitter'],
    ['How would you design Twitter', 'design twitter', 'How would you design Twitter'],
    ['how would you', 'How would you design twitter', 'How would you design twitter'],
    ['how would   you', 'design  it', 'how would you design it'],
  ])('merges turn %j with interim %j into %j', (turn, interim, merged) => {
    expect(mergeTurnWithInterim(turn, interim)).toBe(merged);
  });

  it('formats pins, numbered in pinning order', () => {
    expect(
      formatPinnedQuestions([
        { question: 'Scale reads?', answer: 'Replicas.', screenshots: ['a', 'b'] },
        { question: 'Why Go?' },
      ]),
    ).toEqual([
      'Pinned 1: Scale reads?\nAnswer: Replicas.\nScreenshots attached: 2',
      'Pinned 2: Why Go?',
    ]);
  });

  it('adds the interim line unless the transcript already ends with it', () => {
    const entry = (speaker: Speaker, text: string) => ({
      id: text,
      text,
      speaker,
      timestamp: 0,
      isQuestion: false,
      confidence: 1,
      keywords: [],
    });
    const entries = [entry('user', 'hi'), entry('interviewer', 'tell me'), entry('user', 'ok')];
    expect(recentTranscriptText(entries, ' about caching ')).toBe(
      '[interviewer]: tell me\n[user]: ok\n[interviewer]: about caching',
    );
    expect(recentTranscriptText(entries, 'OK')).toBe('[interviewer]: tell me\n[user]: ok');
    expect(recentTranscriptText([], 'so')).toBe('[interviewer]: so');
  });
});

interface Harness {
  fake: FakeAnswerApi;
  interview: InterviewStore;
  prefetch: PrefetchStore;
  engine: AnswerEngine;
  shown: string[];
}

function createHarness(): Harness {
  const fake = createFakeAnswerApi();
  const interview = createInterviewStore({
    storage: createSafeStorage(() => undefined),
    runtime: { ...clock, random: () => 0.5 },
    persistIntervalMs: 0,
  });
  const prefetch = createPrefetchStore({ api: fake.api, clock });
  const engine = createAnswerEngine({
    interview,
    api: fake.api,
    prefetch,
    clock,
    tracer: createTurnTracer(),
    answerModelPreference: () => 'gemini',
  });
  const shown: string[] = [];
  interview.subscribe((state, previous) => {
    if (state.session.currentSuggestion !== previous.session.currentSuggestion) {
      shown.push(state.session.currentSuggestion);
    }
  });
  return { fake, interview, prefetch, engine, shown };
}

describe('the answer engine', () => {
  let h: Harness;

  beforeEach(() => {
    vi.useFakeTimers({ now: T0 });
    h = createHarness();
  });
  afterEach(() => {
    h.prefetch.clearAllPrefetches();
    vi.useRealTimers();
  });

  it('sends the request body, shows the stream at most every 32 ms and returns the answer', async () => {
    const { interview, fake } = h;
    interview.getState().updateConfig({
      company: 'Acme',
      jobRole: 'SRE',
      jobDescription: 'Run things',
      resume: 'Ada Lovelace\nSkills\nPython, Go',
      customPrompt: 'fallback prompt',
      customInstructions: '',
      projectContext: 'Billing',
      coachingStyle: 'direct',
      interviewType: 'technical',
      aiModel: '',
    });
    interview.setState((s) => ({ session: { ...s.session, aiModel: '' } }));
    interview.getState().addTranscriptEntry({
      text: 'how do you',
      speaker: 'interviewer',
      timestamp: T0,
      isQuestion: false,
      confidence: 1,
      keywords: [],
    });
    interview.getState().setInterimTranscript('interviewer', 'handle outages');
    const pairs = Array.from({ length: 61 }, (_, i) => ({ q: `q${i}`, a: `a${i}` }));

    const result = h.engine.getSuggestion({
      focusOverride: '  How do you handle outages? ',
      sessionHistory: pairs,
      qaHistory: pairs.slice(-12),
      pinnedQuestions: ['Pinned 1: x'],
      screenshots: [' data:image/jpeg;base64,AAA ', ''],
      extraContext: 'Live.',
    });
    await settle();
    const [request] = fake.to(ANSWER_PATH);
    expect(request!.body).toMatchObject({
      recentTranscript: '[interviewer]: how do you\n[interviewer]: handle outages',
      focusQuestion: 'How do you handle outages?',
      answerModel: 'gemini',
      company: 'Acme',
      role: 'SRE',
      jd: 'Run things',
      resume: 'Ada Lovelace\nSkills\nPython, Go',
      customPrompt: 'fallback prompt',
      projectContext: 'Billing',
      coachingStyle: 'direct',
      interviewType: 'technical',
      qaHistory: pairs.slice(-12),
      sessionHistory: pairs.slice(-60),
      pinnedQuestions: ['Pinned 1: x'],
      screenshots: ['data:image/jpeg;base64,AAA'],
      extraContext: 'Live.',
    });
    expect((request!.body.parsedResume as { skills: string[] }).skills).toContain('Go');
    expect(request!.body).not.toHaveProperty('category');
    expect(interview.getState().session.lastAnswerTimestamp).toBe(T0);

    const stream = request!.open({ headers: { 'x-velmo-ai-mode': 'behavioral' } });
    stream.send('Sure! I page ');
    await settle();
    // The first text shows at once, without its filler; the next waits for the 32 ms to pass.
    expect(interview.getState().session.currentSuggestionMode).toBe('behavioral');
    expect(h.shown).toEqual(['I page ']);
    stream.send('the on-call');
    await vi.advanceTimersByTimeAsync(DISPLAY_UPDATE_MS - 1);
    expect(h.shown).toEqual(['I page ']);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.shown).toEqual(['I page ', 'I page the on-call']);
    stream.send(' first.');
    stream.end();
    await expect(result).resolves.toBe('I page the on-call first.');
    expect(h.shown.at(-1)).toBe('I page the on-call first.');
  });

  it('retries once with the fallback model after a 500, with an otherwise identical body', async () => {
    const result = h.engine.getSuggestion({ focusOverride: 'What is a closure?' });
    await settle();
    h.fake.requests[0]!.refuse(500);
    await settle();
    const [first, second] = h.fake.to(ANSWER_PATH);
    expect(second!.body).toEqual({ ...first!.body, answerModel: LIVE_ANSWER_FALLBACK_MODEL_ID });
    second!.reply('A function with its scope.');
    await expect(result).resolves.toBe('A function with its scope.');
  });

  it('after a broken stream, drops the partial text and keeps the retry partial only when it has text', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const run = async (retryText: string) => {
      const result = h.engine.getSuggestion({ focusOverride: 'Explain event sourcing' });
      await settle();
      const first = h.fake.requests.at(-1)!.open();
      first.send('x'.repeat(300));
      await vi.advanceTimersByTimeAsync(DISPLAY_UPDATE_MS);
      expect(h.shown.at(-1)).toBe('x'.repeat(300));
      first.fail();
      await settle();
      expect(h.shown.at(-1)).toBe(''); // the partial text disappears at the retry
      const retry = h.fake.requests.at(-1)!;
      expect(retry.body.answerModel).toBe(LIVE_ANSWER_FALLBACK_MODEL_ID);
      const second = retry.open();
      if (retryText) second.send(retryText);
      await settle();
      second.fail();
      return result;
    };
    await expect(run('')).resolves.toBe(ANSWER_TEXTS.unableToAnswer);
    expect(h.shown.at(-1)).toBe(ANSWER_TEXTS.unableToAnswer);
    await expect(run('y'.repeat(50))).resolves.toBe('y'.repeat(50));
    expect(error).toHaveBeenCalledWith('AI Assistant Error:', expect.any(TypeError));
  });

  it('ends a stalled stream after 20 s without bytes, retries, and reports it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const result = h.engine.getSuggestion({ focusOverride: 'Explain event sourcing' });
    await settle();
    h.fake.requests[0]!.open().send('Events are');
    await vi.advanceTimersByTimeAsync(ANSWER_STREAM_STALL_MS - 1);
    expect(h.fake.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.fake.requests[0]!.cancelled()).toBe(true);
    expect(h.fake.requests).toHaveLength(2);
    h.fake.requests[1]!.open();
    await vi.advanceTimersByTimeAsync(ANSWER_STREAM_STALL_MS);
    await expect(result).resolves.toBe(ANSWER_TEXTS.unableToAnswer);
    expect(String(error.mock.calls[0]![1])).toMatch(/stalled/);
    // The user can ask again at once.
    const again = h.engine.getSuggestion({ focusOverride: 'Explain event sourcing' });
    await settle();
    h.fake.requests[2]!.reply('Store the changes.');
    await expect(again).resolves.toBe('Store the changes.');
  });

  it.each([
    ['no token', ANSWER_TEXTS.unableToAnswer],
    ['an empty stream', ANSWER_TEXTS.noAnswer],
    ['only a filler', ANSWER_TEXTS.noAnswer],
  ])('with %s returns and shows %j and gives the question back', async (situation, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    h.interview.setState((s) => ({ session: { ...s.session, lastAnswerTimestamp: T0 - 5000 } }));
    if (situation === 'no token') h.fake.setToken('');
    const result = h.engine.getSuggestion({ focusOverride: 'What is a closure?' });
    await settle();
    if (situation === 'an empty stream') h.fake.requests[0]!.reply('');
    if (situation === 'only a filler') h.fake.requests[0]!.reply('Sure! ');
    await expect(result).resolves.toBe(text);
    expect(h.shown.at(-1)).toBe(text);
    expect(h.interview.getState().session.lastAnswerTimestamp).toBe(T0 - 5000);
  });

  it('shows a done prefetch at once with no request of its own, and removes it', async () => {
    h.engine.primePrefetch('How would you design a rate limiter?');
    await settle();
    const [prefetchRequest] = h.fake.to(PREFETCH_PATH);
    expect(prefetchRequest!.body).not.toHaveProperty('extraContext');
    prefetchRequest!.reply('Great question — Use a token bucket.');
    await settle();
    const result = h.engine.getSuggestion({
      focusOverride: 'how would you design a rate limiter',
    });
    await settle();
    expect(h.shown).toContain('Use a token bucket.');
    await expect(result).resolves.toBe('Use a token bucket.');
    expect(h.fake.to(ANSWER_PATH)).toHaveLength(0);
    expect(h.interview.getState().session.currentSuggestionMode).toBeUndefined();
    expect(h.prefetch.entries()).toEqual([]);
  });

  it('follows a streaming prefetch by its own key until it is done', async () => {
    h.engine.primePrefetch('How would you design a rate limiter for our API?');
    await settle();
    const stream = h.fake.to(PREFETCH_PATH)[0]!.open();
    stream.send('Token');
    await settle();
    // Similarity 0.9: found at the answer's bar, below the lookup default of 0.92.
    const result = h.engine.getSuggestion({
      focusOverride: 'How would you build a rate limiter for our API?',
    });
    await settle();
    expect(h.shown.at(-1)).toBe('Token');
    stream.send(' bucket.');
    await vi.advanceTimersByTimeAsync(DISPLAY_UPDATE_MS);
    expect(h.shown.at(-1)).toBe('Token bucket.');
    stream.end();
    await settle();
    await expect(result).resolves.toBe('Token bucket.');
    expect(h.fake.to(ANSWER_PATH)).toHaveLength(0);
  });

  it("shows a followed prefetch's first text the moment it arrives, then at the display's pace", async () => {
    h.engine.primePrefetch('How would you design a rate limiter?');
    await settle();
    const stream = h.fake.to(PREFETCH_PATH)[0]!.open();
    await settle();
    const result = h.engine.getSuggestion({
      focusOverride: 'How would you design a rate limiter?',
    });
    await settle();
    expect(h.shown.filter(Boolean)).toEqual([]);
    stream.send('Use');
    await settle();
    expect(h.shown.at(-1)).toBe('Use');
    const writes = h.shown.length;
    stream.send(' a');
    await settle();
    stream.send(' token bucket.');
    await settle();
    expect(h.shown).toHaveLength(writes);
    await vi.advanceTimersByTimeAsync(DISPLAY_UPDATE_MS);
    expect(h.shown.slice(writes)).toEqual(['Use a token bucket.']);
    stream.end();
    await expect(result).resolves.toBe('Use a token bucket.');
  });

  it('asks afresh when the prefetch it follows fails, never returning its partial text', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    h.engine.primePrefetch('How would you design a rate limiter?');
    await settle();
    const stream = h.fake.to(PREFETCH_PATH)[0]!.open();
    stream.send('Token buck');
    await settle();
    const result = h.engine.getSuggestion({
      focusOverride: 'How would you design a rate limiter?',
    });
    await settle();
    stream.fail();
    await vi.advanceTimersByTimeAsync(28);
    const [own] = h.fake.to(ANSWER_PATH);
    own!.refuse(503);
    await settle();
    h.fake.to(ANSWER_PATH)[1]!.refuse(503);
    await expect(result).resolves.toBe(ANSWER_TEXTS.unableToAnswer);
  });

  it('sends its own request for a category answer, and with screenshots that the prefetch lacked', async () => {
    h.engine.primePrefetch('How would you design a rate limiter?');
    await settle();
    h.fake.to(PREFETCH_PATH)[0]!.reply('Token bucket.');
    await settle();
    const categoryAnswer = h.engine.getSuggestion({
      focusOverride: 'How would you design a rate limiter?',
      category: 'system-design',
    });
    await settle();
    expect(h.fake.to(ANSWER_PATH)[0]!.body.category).toBe('system-design');
    h.fake.to(ANSWER_PATH)[0]!.reply('Design.');
    await categoryAnswer;

    h.engine.primePrefetch('How would you design a rate limiter?');
    await settle();
    h.fake.to(PREFETCH_PATH)[1]!.reply('Token bucket.');
    await settle();
    const withShot = h.engine.getSuggestion({
      focusOverride: 'How would you design a rate limiter?',
      screenshots: ['data:image/jpeg;base64,AAAA'],
    });
    await settle();
    expect(h.fake.to(ANSWER_PATH)).toHaveLength(2);
    h.fake.to(ANSWER_PATH)[1]!.reply('From the screenshot.');
    await expect(withShot).resolves.toBe('From the screenshot.');
  });

  it('posts the warm-up once per call with the session context', async () => {
    h.interview.getState().updateConfig({ company: 'Acme', resume: '' });
    const done = h.engine.warmupSession();
    await settle();
    const [request] = h.fake.to(WARMUP_PATH);
    expect(request!.body).toMatchObject({ company: 'Acme', parsedResume: null });
    request!.reply('{"ok":true,"warmMs":3,"totalMs":4,"prefixLen":10}');
    await expect(done).resolves.toBeUndefined();
  });
});
