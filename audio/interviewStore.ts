/**
 * The interview store: one live session's configuration, its session record with the live
 * transcript and interim text, the answer checkpoint, the recording switch and the connection
 * status. Persisted under "velmo-interview-session" so that a newly opened overlay window starts
 * from what the main window wrote at launch; windows do not exchange changes after loading.
 */
import { createStore } from 'zustand';
import { persist } from 'zustand/middleware';
import { DEFAULT_SESSION_ANSWER_MODEL } from '../common/answerModel';
import { boundStore } from '../common/boundStore';
import { liveFlow, liveFlowSessionBegin, liveFlowSessionReset } from '../common/liveFlow';
import { generateId, liveRuntime, type LiveRuntime } from '../common/liveRuntime';
import {
  coalescedStorage,
  jsonRecordStorage,
  localPersistedStorage,
  type KeyValueStorage,
} from '../common/persistedStorage';
import { MAX_TRANSCRIPT_ENTRIES, type Speaker, type TranscriptEntry } from '../common/transcript';
import { repeatsTranscriptText } from './transcriptViews';

export const INTERVIEW_STORE_KEY = 'velmo-interview-session';
export const INTERVIEW_STORE_VERSION = 2;
/** Pieces of one speaker this close together (ms) extend the same entry. */
export const MERGE_WINDOW_MS = 3500;
/** Word overlap looked for between the end of an entry and the start of a new piece. */
export const MAX_MERGE_OVERLAP_WORDS = 5;

export type SessionStatus = 'idle' | 'active';
export type MicrophoneStatus = 'connected' | 'disconnected' | 'error';

export interface InterviewSession {
  id: string;
  status: SessionStatus;
  type: string;
  jobRole: string;
  company: string;
  coachingStyle: string;
  aiModel: string;
  startTime: number | null;
  endTime: number | null;
  duration: number;
  transcript: TranscriptEntry[];
  suggestions: string[];
  currentSuggestion: string;
  currentSuggestionMode?: string;
  interimText: string;
  interimTranscript: Partial<Record<Speaker, string>>;
  overallScore: number | null;
  /** The answer checkpoint: when the last answer was requested, ms since the epoch. */
  lastAnswerTimestamp: number;
  qaRecords: unknown[];
}

export interface InterviewConfig {
  jobRole: string;
  company: string;
  interviewType: string;
  jobDescription: string;
  resume: string;
  resumeId: string;
  customPrompt: string;
  customInstructions: string;
  projectContext: string;
  coachingStyle: string;
  aiModel: string;
}

export interface AudioState {
  isRecording: boolean;
}

export interface ConnectionState {
  microphone: MicrophoneStatus;
  /** Why the microphone failed, shown beside the "error" status. */
  microphoneError?: string;
  /**
   * While capture waits to reconnect (or tries again): when the next try is due. Nothing is
   * transcribed meanwhile.
   */
  reconnectAt?: number;
}

/** A transcript piece as the recognition intake hands it over. */
export type NewTranscriptEntry = Omit<TranscriptEntry, 'id'>;

export interface InterviewData {
  session: InterviewSession;
  config: InterviewConfig;
  audio: AudioState;
  connection: ConnectionState;
}

export interface InterviewActions {
  startSession(): void;
  resetSession(): void;
  updateConfig(partial: Partial<InterviewConfig>): void;
  setRecording(on: boolean): void;
  setConnectionStatus(partial: Partial<ConnectionState>): void;
  addTranscriptEntry(entry: NewTranscriptEntry): void;
  setInterimText(text: string): void;
  setInterimTranscript(speaker: Speaker, text: string): void;
  setCurrentSuggestion(text: string): void;
  setCurrentSuggestionMode(mode: string | undefined): void;
  markQuestionAnswered(): void;
}

export type InterviewState = InterviewData & InterviewActions;

export function initialSession(): InterviewSession {
  return {
    id: '',
    status: 'idle',
    type: 'behavioral',
    jobRole: '',
    company: '',
    coachingStyle: 'balanced',
    aiModel: DEFAULT_SESSION_ANSWER_MODEL,
    startTime: null,
    endTime: null,
    duration: 0,
    transcript: [],
    suggestions: [],
    currentSuggestion: '',
    interimText: '',
    interimTranscript: {},
    overallScore: null,
    lastAnswerTimestamp: 0,
    qaRecords: [],
  };
}

export function initialConfig(): InterviewConfig {
  return {
    jobRole: '',
    company: '',
    interviewType: 'behavioral',
    jobDescription: '',
    resume: '',
    resumeId: '',
    customPrompt: '',
    customInstructions: '',
    projectContext: '',
    coachingStyle: 'balanced',
    aiModel: DEFAULT_SESSION_ANSWER_MODEL,
  };
}

function initialData(): InterviewData {
  return {
    session: initialSession(),
    config: initialConfig(),
    audio: { isRecording: false },
    connection: { microphone: 'disconnected' },
  };
}

// ---------------------------------------------------------------------------------------------
// Merge rule

function words(text: string): string[] {
  return text.split(/\s+/).filter((word) => word !== '');
}

/** Largest k ≤ 5 for which the last k words of `a` equal the first k words of `b` (lower case). */
function wordOverlap(aWords: readonly string[], bWords: readonly string[]): number {
  const max = Math.min(MAX_MERGE_OVERLAP_WORDS, aWords.length, bWords.length);
  for (let k = max; k > 0; k -= 1) {
    let equal = true;
    for (let i = 0; i < k && equal; i += 1) {
      equal = aWords[aWords.length - k + i] === bWords[i];
    }
    if (equal) return k;
  }
  return 0;
}

/**
 * Adds a piece to the transcript: merged into the newest entry when that is of the same speaker,
 * less than 3.5 s old and not older than the answer checkpoint; otherwise appended as a new
 * entry, keeping the newest 2000. Returns the same array when nothing changes.
 */
export function mergeTranscriptPiece(
  transcript: TranscriptEntry[],
  piece: NewTranscriptEntry,
  now: number,
  lastAnswerTimestamp: number,
  newId: () => string = generateId,
): TranscriptEntry[] {
  const last = transcript[transcript.length - 1];
  const mergeable =
    last !== undefined &&
    last.speaker === piece.speaker &&
    now - last.timestamp < MERGE_WINDOW_MS &&
    last.timestamp >= lastAnswerTimestamp;

  if (mergeable) {
    const a = last.text.trim();
    const b = piece.text.trim();
    if (repeatsTranscriptText(a, b)) return transcript;
    const overlap = wordOverlap(words(a.toLowerCase()), words(b.toLowerCase()));
    let text = last.text;
    if (overlap > 0) {
      const rest = words(b).slice(overlap);
      if (rest.length > 0) text = `${a} ${rest.join(' ')}`;
    } else if (b.length > 2) {
      text = `${a} ${b}`;
    }
    const next = transcript.slice();
    next[next.length - 1] = { ...last, text, timestamp: now };
    return next;
  }

  const entry: TranscriptEntry = { ...piece, id: newId() };
  if (transcript.length >= MAX_TRANSCRIPT_ENTRIES) {
    const next = transcript.slice(transcript.length - MAX_TRANSCRIPT_ENTRIES + 1);
    next.push(entry);
    return next;
  }
  return [...transcript, entry];
}

// ---------------------------------------------------------------------------------------------
// Persistence

type PersistedInterview = Pick<InterviewData, 'session' | 'config'>;

/**
 * Live changes (transcript pieces, interim text, streamed answer text) reach storage at most this
 * often; every other change is written at once. The stored value holds the whole transcript
 * (hundreds of KiB near the 2000-entry cap) and interim text changes several times a second, so
 * rewriting it for each of those changes would dominate the work of a live session.
 */
export const LIVE_PERSIST_INTERVAL_MS = 1000;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Drops the draft field that older layouts kept; anything else is taken unchanged. */
export function migrateInterviewState(persisted: unknown, _version: number): unknown {
  if (isRecord(persisted) && 'formDraft' in persisted) {
    const rest = { ...persisted };
    delete rest.formDraft;
    return rest;
  }
  return persisted;
}

/**
 * The stored session and configuration replace the initial ones. Fields an older layout lacks
 * keep their initial values, and a transcript that is not a list is not taken.
 */
function mergePersisted(persisted: unknown, current: InterviewState): InterviewState {
  if (!isRecord(persisted)) return current;
  const next = { ...current };
  if (isRecord(persisted.session)) {
    const session = { ...initialSession(), ...persisted.session } as InterviewSession;
    if (!Array.isArray(session.transcript)) session.transcript = [];
    if (!isRecord(session.interimTranscript)) session.interimTranscript = {};
    next.session = session;
  }
  if (isRecord(persisted.config)) {
    next.config = { ...initialConfig(), ...persisted.config } as InterviewConfig;
  }
  return next;
}

// ---------------------------------------------------------------------------------------------
// Store

export interface InterviewStoreDependencies {
  storage: KeyValueStorage;
  runtime: Pick<LiveRuntime, 'now' | 'random' | 'setTimeout' | 'clearTimeout'>;
  /** How often live changes are written; 0 writes every change at once. */
  persistIntervalMs?: number;
}

/**
 * An interview store over its own storage and clock. `flushPersistence` writes a waiting live
 * change now (the page calls it when it is hidden).
 */
export function createInterviewStore({
  storage,
  runtime,
  persistIntervalMs = LIVE_PERSIST_INTERVAL_MS,
}: InterviewStoreDependencies) {
  const writes = coalescedStorage<PersistedInterview>(jsonRecordStorage(storage), {
    intervalMs: persistIntervalMs,
    timers: runtime,
  });
  const live = writes.live;

  const api = createStore<InterviewState>()(
    persist(
      (set, get) => ({
        ...initialData(),

        startSession() {
          const id = generateId(runtime.random);
          const { config } = get();
          const fields: Record<string, unknown> = { interviewType: config.interviewType };
          if (config.company) fields.company = config.company;
          if (config.jobRole) fields.role = config.jobRole;
          fields.aiModel = config.aiModel;
          liveFlowSessionBegin(id, fields);
          set((state) => ({
            session: {
              ...state.session,
              id,
              status: 'active',
              startTime: runtime.now(),
              type: config.interviewType,
              jobRole: config.jobRole,
              company: config.company,
              coachingStyle: config.coachingStyle,
              aiModel: config.aiModel,
            },
          }));
        },

        resetSession() {
          liveFlowSessionReset();
          set({ session: initialSession(), audio: { isRecording: false } });
        },

        updateConfig(partial) {
          set((state) => ({ config: { ...state.config, ...partial } }));
        },

        setRecording(on) {
          const sessionId = get().session.id;
          liveFlow(
            on ? 'audio.recording_on' : 'audio.recording_off',
            sessionId ? { sessionId } : {},
          );
          set((state) => ({
            audio: { ...state.audio, isRecording: on },
            connection: { ...state.connection, microphone: on ? 'connected' : 'disconnected' },
          }));
        },

        setConnectionStatus(partial) {
          set((state) => ({ connection: { ...state.connection, ...partial } }));
        },

        addTranscriptEntry(entry) {
          const { session } = get();
          const transcript = mergeTranscriptPiece(
            session.transcript,
            entry,
            runtime.now(),
            session.lastAnswerTimestamp,
            () => generateId(runtime.random),
          );
          if (transcript !== session.transcript) {
            live(() => set({ session: { ...session, transcript } }));
          }
        },

        setInterimText(text) {
          live(() => set((state) => ({ session: { ...state.session, interimText: text } })));
        },

        setInterimTranscript(speaker, text) {
          live(() =>
            set((state) => ({
              session: {
                ...state.session,
                interimTranscript: { ...state.session.interimTranscript, [speaker]: text },
              },
            })),
          );
        },

        setCurrentSuggestion(text) {
          live(() => set((state) => ({ session: { ...state.session, currentSuggestion: text } })));
        },

        setCurrentSuggestionMode(mode) {
          set((state) => ({ session: { ...state.session, currentSuggestionMode: mode } }));
        },

        markQuestionAnswered() {
          const now = runtime.now();
          const { session } = get();
          liveFlow('transcript.answer_checkpoint', {
            lastAnswerTimestamp: now,
            transcriptEntries: session.transcript.length,
          });
          set({ session: { ...session, lastAnswerTimestamp: now } });
        },
      }),
      {
        name: INTERVIEW_STORE_KEY,
        version: INTERVIEW_STORE_VERSION,
        storage: writes.storage,
        partialize: (state): PersistedInterview => ({
          session: state.session,
          config: state.config,
        }),
        migrate: (persisted, version) =>
          migrateInterviewState(persisted, version) as PersistedInterview,
        merge: mergePersisted,
      },
    ),
  );
  return Object.assign(api, { flushPersistence: writes.flush });
}

export type InterviewStore = ReturnType<typeof createInterviewStore>;

/** This window's interview store. */
export const interviewStore = createInterviewStore({
  storage: localPersistedStorage,
  runtime: liveRuntime,
});
export const useInterviewStore = boundStore(interviewStore);

/** Puts this window's store back to its initial values (a new window's first start, tests). */
export function resetInterviewStore(): void {
  interviewStore.setState(initialData());
}
