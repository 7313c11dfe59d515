// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  setLiveFlowEnvironment,
  setLiveFlowPrinter,
  type LiveFlowRecord,
} from '../common/liveFlow';
import type { Speaker, TranscriptEntry } from '../common/transcript';
import { createSafeStorage } from '../common/persistedStorage';
import {
  INTERVIEW_STORE_KEY,
  createInterviewStore,
  initialSession,
  mergeTranscriptPiece,
  type InterviewStore,
} from './interviewStore';

const T0 = 1_700_000_000_000;

/** A store over the page's local storage, on the test's fake clock. */
function newStore(persistIntervalMs = 1000): InterviewStore {
  return createInterviewStore({
    storage: createSafeStorage(() => localStorage),
    runtime: {
      now: () => Date.now(),
      random: () => Math.random(),
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
    persistIntervalMs,
  });
}

let useInterviewStore: InterviewStore;
const store = () => useInterviewStore.getState();
const resetInterviewStore = () => useInterviewStore.setState(useInterviewStore.getInitialState());

function add(speaker: Speaker, text: string, atMs: number) {
  vi.setSystemTime(T0 + atMs);
  store().addTranscriptEntry({
    text,
    speaker,
    timestamp: T0 + atMs,
    isQuestion: text.includes('?'),
    confidence: 0.9,
    keywords: [],
  });
}

const rows = () =>
  store().session.transcript.map((e) => [e.speaker, e.text, e.timestamp - T0] as const);

let logged: LiveFlowRecord[];

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  localStorage.clear();
  useInterviewStore = newStore();
  logged = [];
  setLiveFlowEnvironment(() => '1');
  setLiveFlowPrinter((_tag, _phase, record) => logged.push(record));
});

afterEach(() => {
  useInterviewStore.flushPersistence();
  vi.useRealTimers();
  setLiveFlowEnvironment(null);
  setLiveFlowPrinter(null);
});

describe('transcript merge rule', () => {
  type Piece = [Speaker, string, number];
  it.each<[string, Piece[], (readonly [Speaker, string, number])[]]>([
    [
      'joins an overlap of two words',
      [
        ['interviewer', 'so tell me', 0],
        ['interviewer', 'tell me about yourself', 1000],
      ],
      [['interviewer', 'so tell me about yourself', 1000]],
    ],
    [
      'keeps different speakers apart',
      [
        ['user', 'I think so', 0],
        ['interviewer', 'great, next one', 1000],
      ],
      [
        ['user', 'I think so', 0],
        ['interviewer', 'great, next one', 1000],
      ],
    ],
    [
      'drops a short piece without overlap but refreshes the time',
      [
        ['user', 'we sharded the database', 0],
        ['user', 'ok', 1000],
      ],
      [['user', 'we sharded the database', 1000]],
    ],
    [
      'leaves a contained piece alone, time included',
      [
        ['user', 'we sharded the database', 0],
        ['user', 'sharded the database', 1000],
      ],
      [['user', 'we sharded the database', 0]],
    ],
    [
      'compares whole words, so a word inside a longer one is new',
      [
        ['user', 'we sharded the database', 0],
        ['user', 'data', 2600],
      ],
      [['user', 'we sharded the database data', 2600]],
    ],
    [
      'keeps a one-word follow-up that the entry holds as a word',
      [
        ['interviewer', 'Tell me how you scaled the ledger.', 0],
        ['interviewer', 'how', 3000],
      ],
      [['interviewer', 'Tell me how you scaled the ledger. how', 3000]],
    ],
    [
      'refreshes the time when the whole piece overlaps in another case',
      [
        ['user', 'we use kafka', 0],
        ['user', 'Kafka', 1000],
      ],
      [['user', 'we use kafka', 1000]],
    ],
    [
      'appends a piece without overlap',
      [
        ['user', 'we use kafka', 0],
        ['user', 'for the event log', 3499],
      ],
      [['user', 'we use kafka for the event log', 3499]],
    ],
    [
      'starts a new entry at 3.5 seconds',
      [
        ['user', 'we use kafka', 0],
        ['user', 'for the event log', 3500],
      ],
      [
        ['user', 'we use kafka', 0],
        ['user', 'for the event log', 3500],
      ],
    ],
    [
      'looks for at most five overlapping words',
      [
        ['user', 'a b c d e f', 0],
        ['user', 'a b c d e f g', 1000],
      ],
      [['user', 'a b c d e f a b c d e f g', 1000]],
    ],
    [
      'uses the longest overlap and single spaces',
      [
        ['user', 'one two  two two', 0],
        ['user', 'two two   three', 1000],
      ],
      [['user', 'one two  two two three', 1000]],
    ],
  ])('%s', (_, pieces, expected) => {
    for (const [speaker, text, at] of pieces) add(speaker, text, at);
    expect(rows()).toEqual(expected);
  });

  it('never extends an entry that predates the answer checkpoint', () => {
    add('interviewer', 'how would you design', 0);
    vi.setSystemTime(T0 + 500);
    store().markQuestionAnswered();
    add('interviewer', 'a cache', 1000);
    expect(rows()).toEqual([
      ['interviewer', 'how would you design', 0],
      ['interviewer', 'a cache', 1000],
    ]);
    expect(logged.at(-1)).toMatchObject({
      phase: 'transcript.answer_checkpoint',
      lastAnswerTimestamp: T0 + 500,
      transcriptEntries: 1,
    });
  });

  it('keeps the isQuestion of the first piece', () => {
    add('interviewer', 'so tell me', 0);
    add('interviewer', 'tell me why?', 1000);
    expect(store().session.transcript[0]!.isQuestion).toBe(false);
  });

  it('keeps the newest 2000 entries', () => {
    let transcript: TranscriptEntry[] = [];
    let n = 0;
    const newId = () => `e${n++}`;
    for (let i = 0; i < 2001; i += 1) {
      const speaker: Speaker = i % 2 ? 'user' : 'interviewer';
      const piece = { text: `piece ${i}`, speaker, timestamp: i, isQuestion: false };
      transcript = mergeTranscriptPiece(
        transcript,
        { ...piece, confidence: 1, keywords: [] },
        i,
        0,
        newId,
      );
    }
    expect(transcript).toHaveLength(2000);
    expect(transcript[0]!.text).toBe('piece 1');
    expect(transcript[1999]!.id).toBe('e2000');
  });
});

describe('session actions', () => {
  it('starts a session from the configuration and logs it', () => {
    store().updateConfig({ jobRole: 'SRE', interviewType: 'technical', aiModel: 'fast' });
    store().startSession();
    const { session } = store();
    expect(session).toMatchObject({
      status: 'active',
      startTime: T0,
      type: 'technical',
      jobRole: 'SRE',
      company: '',
      coachingStyle: 'balanced',
      aiModel: 'fast',
    });
    expect(session.id).toMatch(/^[0-9a-z]{2,26}$/);
    expect(logged[0]).toMatchObject({
      phase: 'session.begin',
      sessionId: session.id,
      interviewType: 'technical',
      role: 'SRE',
      aiModel: 'fast',
    });
    expect(logged[0]).not.toHaveProperty('company');
  });

  it('switches recording and the microphone status, and resets', () => {
    store().startSession();
    store().setRecording(true);
    expect(store().audio.isRecording).toBe(true);
    expect(store().connection.microphone).toBe('connected');
    expect(logged.at(-1)).toMatchObject({
      phase: 'audio.recording_on',
      sessionId: store().session.id,
    });
    add('user', 'hello there', 10);
    store().resetSession();
    expect(store().session).toEqual(initialSession());
    expect(store().audio.isRecording).toBe(false);
    expect(logged.at(-1)).toMatchObject({ phase: 'session.reset' });
    store().setRecording(false);
    expect(logged.at(-1)).toMatchObject({ phase: 'audio.recording_off', sessionId: null });
  });

  it('keeps interim keys in the order they were first set', () => {
    store().setInterimTranscript('interviewer', 'a');
    store().setInterimTranscript('user', 'b');
    store().setInterimTranscript('interviewer', 'c');
    expect(Object.entries(store().session.interimTranscript)).toEqual([
      ['interviewer', 'c'],
      ['user', 'b'],
    ]);
  });
});

describe('persistence', () => {
  const stored = () => JSON.parse(localStorage.getItem(INTERVIEW_STORE_KEY)!);

  it('writes session and configuration on every change and reads them back', async () => {
    store().updateConfig({ company: 'Initech', resume: 'Jane Doe' });
    store().startSession();
    add('interviewer', 'why this company?', 5);
    store().setRecording(true);
    const value = stored();
    expect(value.version).toBe(2);
    expect(Object.keys(value.state).sort()).toEqual(['config', 'session']);
    expect(value.state.session.transcript[0].text).toBe('why this company?');

    const saved = { session: store().session, config: store().config };
    resetInterviewStore();
    localStorage.setItem(INTERVIEW_STORE_KEY, JSON.stringify({ state: saved, version: 2 }));
    await useInterviewStore.persist.rehydrate();
    expect(store().session).toEqual(saved.session);
    expect(store().config).toEqual(saved.config);
    expect(store().audio.isRecording).toBe(false);
  });

  it('writes live changes within a second, coalesced, and other changes at once', () => {
    const storedSession = () => stored().state.session;
    store().updateConfig({ company: 'Initech' });
    expect(stored().state.config.company).toBe('Initech');
    add('user', 'first piece here', 0);
    store().setInterimText('typing');
    store().setInterimTranscript('user', 'typing');
    expect(storedSession().transcript).toEqual([]);
    vi.advanceTimersByTime(999);
    add('user', 'second piece here', 999);
    expect(storedSession().transcript).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(storedSession().transcript[0].text).toBe('first piece here second piece here');
    expect(storedSession().interimTranscript).toEqual({ user: 'typing' });

    store().setCurrentSuggestion('partial answer');
    store().markQuestionAnswered();
    expect(storedSession()).toMatchObject({
      currentSuggestion: 'partial answer',
      lastAnswerTimestamp: T0 + 1000,
    });

    useInterviewStore = newStore(0);
    store().setInterimText('at once');
    expect(storedSession().interimText).toBe('at once');
  });

  it('migrates an older layout by dropping its draft and storing it again', async () => {
    localStorage.setItem(
      INTERVIEW_STORE_KEY,
      JSON.stringify({ state: { config: { company: 'Old' }, formDraft: { x: 1 } }, version: 0 }),
    );
    await useInterviewStore.persist.rehydrate();
    expect(store().config.company).toBe('Old');
    expect(store().config.interviewType).toBe('behavioral');
    expect(stored().version).toBe(2);
    expect(stored().state).not.toHaveProperty('formDraft');
  });

  it.each([
    ['unreadable text', '{not json'],
    ['a session that is not an object', JSON.stringify({ state: { session: 'x' }, version: 2 })],
  ])('keeps the initial values for %s', async (_, text) => {
    localStorage.setItem(INTERVIEW_STORE_KEY, text);
    await useInterviewStore.persist.rehydrate();
    expect(store().session).toEqual(initialSession());
  });

  it('fills what an older stored session lacks', async () => {
    localStorage.setItem(
      INTERVIEW_STORE_KEY,
      JSON.stringify({ state: { session: { id: 'abc', transcript: null } }, version: 2 }),
    );
    await useInterviewStore.persist.rehydrate();
    expect(store().session.id).toBe('abc');
    add('user', 'still works', 1);
    expect(store().session.transcript).toHaveLength(1);
  });
});
