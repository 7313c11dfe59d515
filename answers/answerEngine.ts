/**
 * The answer engine of a live overlay: one answer at a time, streamed from the product API and
 * shown while it is written, a prefetched answer taken when one matches, one retry with the
 * fallback model, and background prefetches and the session warm-up. Only the newest request
 * changes the screen: each call holds a generation number and an older call ends silently.
 *
 * Also the shared vocabulary of answers: question-and-answer records, history pairs, pinned
 * question texts and the request body.
 */
import { useState } from 'react';
import { interviewStore, type InterviewStore } from '../audio/interviewStore';
import { normalizeLiveAnswerUiModel } from '../common/answerModel';
import { liveFlow, newFlowRequestId, type LiveFlowFields } from '../common/liveFlow';
import { liveRuntime, type LiveRuntime } from '../common/liveRuntime';
import { getParsedResume } from '../common/resume';
import type { TranscriptEntry } from '../common/transcript';
import { turnTracer as pageTurnTracer, type TurnTracer } from '../common/turnTracer';
import { themeStore } from '../settings/themeStore';
import { apiClient } from './apiClient';
import { capLiveScreenshots, type AnswerCategory } from './answerCategories';
import {
  ANSWER_STREAM_STALL_MS,
  postAnswerRequest,
  readTextStream,
  type AnswerApi,
} from './answerStream';
import { prefetchStore, screenshotPrefetchScope, type PrefetchStore } from './prefetchStore';
import {
  extractFocusQuestion,
  formatTranscriptTail,
  getLatestInterviewerTurnText,
} from './questionDetection';

// ---------------------------------------------------------------------------------------------
// Vocabulary

export interface QaRecord {
  id: string;
  question: string;
  /** Markdown. */
  answer: string;
  /** The product API's answer mode; absent for a prefetched answer. */
  mode?: string;
  /** Image data URLs sent with the question, at most 10. */
  screenshots: string[];
  /** ISO 8601 time at which the answer completed. */
  timestamp: string;
}

export interface HistoryPair {
  q: string;
  a: string;
}

/** A pinned question as the overlay holds it. */
export interface PinnedQuestion {
  question: string;
  answer?: string;
  screenshots?: readonly string[];
}

export const ANSWER_PATH = '/api/ai/answer';
export const WARMUP_PATH = '/api/ai/warmup';
export const LIVE_ANSWER_FALLBACK_MODEL_ID = 'gpt-4o-mini';
export const SESSION_HISTORY_LIMIT = 60;
export const QA_HISTORY_LIMIT = 12;
/** The store's shown answer is written at most once per this many ms while text streams. */
export const DISPLAY_UPDATE_MS = 32;
/** How often a streaming prefetch is looked at while an answer shows it. */
export const PREFETCH_POLL_MS = 28;
export const PREFETCH_REUSE_MIN_SIMILARITY = 0.9;
export const PREFETCH_REUSE_MAX_AGE_MS = 90_000;
export const TRANSCRIPT_TAIL_ENTRIES = 2;
export const TRANSCRIPT_TAIL_CHARS = 1200;

export const ANSWER_TEXTS = {
  signInAgain: 'Please sign in again to use live answers.',
  streamFailedToOpen: 'Answer stream failed to open.',
  unableToAnswer: 'Unable to generate an answer right now. Please try again.',
  noAnswer: 'No answer generated. Try again.',
} as const;

export function capClientFullSessionHistory(pairs: readonly HistoryPair[]): HistoryPair[] {
  return pairs.slice(-SESSION_HISTORY_LIMIT);
}

export function capClientQaHistoryForApi(pairs: readonly HistoryPair[]): HistoryPair[] {
  return pairs.slice(-QA_HISTORY_LIMIT);
}

export function historyPairsOf(records: readonly Pick<QaRecord, 'question' | 'answer'>[]) {
  return records.map((record): HistoryPair => ({ q: record.question, a: record.answer }));
}

/** "Pinned n: question", with the pin's answer and screenshot count on lines of their own. */
export function formatPinnedQuestions(pins: readonly PinnedQuestion[]): string[] {
  return pins.map((pin, i) => {
    let text = `Pinned ${i + 1}: ${pin.question}`;
    if (pin.answer) text += `\nAnswer: ${pin.answer}`;
    if (pin.screenshots?.length) text += `\nScreenshots attached: ${pin.screenshots.length}`;
    return text;
  });
}

export type ExtraContextKind = 'primary';

/** What the overlay tells the product API about the setting of every answer it asks for. */
export function liveInterviewSessionExtraContext(_kind: ExtraContextKind = 'primary'): string {
  return 'Live interview, spoken out loud. Answer only the question just asked.';
}

/**
 * The interviewer's latest turn with their interim text: whichever holds the other, else both
 * joined.
 */
export function mergeTurnWithInterim(turn: string, interim: string): string {
  const t = turn.trim();
  const i = interim.trim();
  if (!i) return t;
  if (!t) return i;
  const tl = t.toLowerCase();
  const il = i.toLowerCase();
  if (tl.endsWith(il) || tl.includes(il)) return t;
  if (il.startsWith(tl)) return i;
  return `${t} ${i}`.replace(/\s+/g, ' ');
}

const FILLER_PHRASES = [
  'sure', 'of course', 'absolutely', 'certainly', 'definitely', 'yeah', 'yep', 'right', 'okay',
  'ok', 'well', 'great question', 'good question', "that's a great question",
  "that's a good question", 'happy to help', "i'd be happy to help",
]; // prettier-ignore

/**
 * A filler opening: a phrase, punctuation, and then white space or the end. The white space
 * matters: "Well-known" and "Right-click" are words, not fillers.
 */
const FILLER_OPENING = new RegExp(
  `^\\s*(?:${FILLER_PHRASES.join('|')})\\s*[—–,:.!-]+(?:\\s+|$)`,
  'i',
);

/** Removes one filler opening ("Sure! ", "Great question — ") from the start of an answer. */
export function stripAnswerFillers(text: string): string {
  return text.replace(FILLER_OPENING, '');
}

/** The text of the last transcript lines plus the interviewer's live interim line. */
export function recentTranscriptText(entries: readonly TranscriptEntry[], interim: string): string {
  const tail = formatTranscriptTail(entries, {
    maxEntries: TRANSCRIPT_TAIL_ENTRIES,
    maxChars: TRANSCRIPT_TAIL_CHARS,
  });
  const live = interim.trim();
  if (!live || tail.toLowerCase().endsWith(live.toLowerCase())) return tail;
  const line = `[interviewer]: ${live}`;
  return tail ? `${tail}\n${line}` : line;
}

// ---------------------------------------------------------------------------------------------
// Engine

export interface GetSuggestionOptions {
  focusOverride?: string;
  screenshots?: readonly string[];
  sessionHistory?: readonly HistoryPair[];
  qaHistory?: readonly HistoryPair[];
  pinnedQuestions?: readonly string[];
  category?: AnswerCategory;
  extraContext?: string;
}

export interface PrimePrefetchOptions {
  sessionHistory?: readonly HistoryPair[];
  qaHistory?: readonly HistoryPair[];
  pinnedQuestions?: readonly string[];
  screenshots?: readonly string[];
}

/**
 * How a call ended: an answer (possibly the partial text of a broken stream), a failure with
 * the message that was shown, or superseded by a newer call.
 */
export type AnswerOutcome =
  | { kind: 'answer'; text: string; mode: string | undefined; source: 'prefetch' | 'quality' }
  | { kind: 'failed'; text: string }
  | { kind: 'superseded' };

export interface AnswerEngineDependencies {
  interview: InterviewStore;
  api: AnswerApi;
  prefetch: PrefetchStore;
  clock: Pick<LiveRuntime, 'now' | 'monotonicNow' | 'setTimeout' | 'clearTimeout'>;
  tracer: TurnTracer;
  /** The application-wide answer-model preference. */
  answerModelPreference(): string;
  /** A stream without bytes for this long fails (20 s unless given). */
  stallMs?: number;
}

const MIN_PRIME_CHARS = 12;

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function headerFields(headers: Headers) {
  const get = (name: string) => headers.get(name) ?? undefined;
  const ms = (name: string) => {
    const value = Number(headers.get(name));
    return headers.has(name) && Number.isFinite(value) ? value : undefined;
  };
  return {
    flowRequestId: get('x-velmo-flow-request-id'),
    mode: get('x-velmo-ai-mode') || undefined,
    model: get('x-velmo-ai-model'),
    provider: get('x-velmo-ai-provider'),
    serverAuthMs: ms('x-velmo-ai-auth-ms'),
    serverContextMs: ms('x-velmo-ai-context-ms'),
    serverPrepMs: ms('x-velmo-ai-prep-ms'),
  };
}

/** A failed attempt that has already been logged as such. */
class AttemptError extends Error {}

export function createAnswerEngine(deps: AnswerEngineDependencies) {
  const { interview, api, prefetch, clock, tracer } = deps;
  const stallMs = deps.stallMs ?? ANSWER_STREAM_STALL_MS;

  let generation = 0;
  let inFlight: AbortController | null = null;
  let displayBuffer = '';
  let displayTimer: unknown = null;

  // The token cache is warmed before the first question.
  void api.getCachedAccessToken().catch(() => '');

  const store = () => interview.getState();

  let lastDisplayAt = -Infinity;

  function writeDisplay(): void {
    lastDisplayAt = clock.monotonicNow();
    store().setCurrentSuggestion(stripAnswerFillers(displayBuffer));
  }

  function showNow(): void {
    cancelDisplay();
    writeDisplay();
  }

  /**
   * Writes the buffer at most once per 32 ms: at once when the last write is older than that (so
   * the first text of an answer shows without waiting), else when the 32 ms have passed.
   */
  function scheduleDisplay(): void {
    if (displayTimer !== null) return;
    const wait = lastDisplayAt + DISPLAY_UPDATE_MS - clock.monotonicNow();
    if (wait <= 0) {
      writeDisplay();
      return;
    }
    displayTimer = clock.setTimeout(() => {
      displayTimer = null;
      writeDisplay();
    }, wait);
  }

  function cancelDisplay(): void {
    if (displayTimer !== null) clock.clearTimeout(displayTimer);
    displayTimer = null;
  }

  /** The answer model of this session, before any fallback. */
  function answerModel(): string {
    const { session, config } = store();
    const chosen = [session.aiModel, config.aiModel, deps.answerModelPreference()].find(
      (value) => typeof value === 'string' && value.trim() !== '',
    );
    return normalizeLiveAnswerUiModel(chosen);
  }

  /** The members every answer and prefetch body shares, from the interview store. */
  function contextMembers() {
    const { config } = store();
    return {
      company: config.company,
      role: config.jobRole,
      jd: config.jobDescription,
      resume: config.resume,
      parsedResume: config.resume.trim() ? getParsedResume(config.resume) : null,
      customPrompt: config.customInstructions || config.customPrompt,
      projectContext: config.projectContext,
      coachingStyle: config.coachingStyle,
      interviewType: config.interviewType,
    };
  }

  function histories(options: Pick<GetSuggestionOptions, 'sessionHistory' | 'qaHistory'>) {
    const session = options.sessionHistory ?? options.qaHistory ?? [];
    const qa = options.qaHistory ?? options.sessionHistory ?? [];
    return {
      qaHistory: capClientQaHistoryForApi(qa),
      sessionHistory: capClientFullSessionHistory(session),
    };
  }

  /**
   * One answer. Resolves with how it ended; whatever text it returns has also been shown in the
   * interview store's current suggestion (a superseded call shows nothing more).
   */
  async function requestAnswer(options: GetSuggestionOptions = {}): Promise<AnswerOutcome> {
    inFlight?.abort();
    generation += 1;
    const myGeneration = generation;
    const superseded = () => generation !== myGeneration;
    const clientFlowId = newFlowRequestId();
    const flow = (phase: string, fields: LiveFlowFields = {}) =>
      liveFlow(phase, { clientFlowId, ...fields });
    const endSuperseded = (): AnswerOutcome => {
      flow('answer.superseded', { generation: myGeneration });
      return { kind: 'superseded' };
    };

    const checkpoint = store().session.lastAnswerTimestamp || 0;
    store().markQuestionAnswered();
    const movedCheckpoint = store().session.lastAnswerTimestamp;
    /** A failed answer gives its question back to the next request. */
    const restoreCheckpoint = () => {
      const { session } = store();
      if (session.lastAnswerTimestamp !== movedCheckpoint) return;
      interview.setState({ session: { ...session, lastAnswerTimestamp: checkpoint } });
    };
    tracer.startTurn();
    tracer.record('ai-answer-requested');
    const invokedAt = clock.monotonicNow();

    const { session } = store();
    const interviewerInterim = (session.interimTranscript.interviewer ?? '').trim();
    let focus = (options.focusOverride ?? '').trim();
    if (!focus) {
      focus = extractFocusQuestion(
        mergeTurnWithInterim(
          getLatestInterviewerTurnText(session.transcript, { sinceTimestamp: checkpoint }),
          interviewerInterim,
        ),
      );
    }
    if (!focus) {
      flow('answer.no_new_question', { transcriptEntries: session.transcript.length });
      restoreCheckpoint();
      return { kind: 'failed', text: '' };
    }

    const model = answerModel();
    const screenshots = capLiveScreenshots(options.screenshots ?? []);
    const pinnedQuestions = [...(options.pinnedQuestions ?? [])];
    const body: Record<string, unknown> = {
      recentTranscript: recentTranscriptText(session.transcript, interviewerInterim),
      focusQuestion: focus,
      answerModel: model,
      ...contextMembers(),
      ...histories(options),
      pinnedQuestions,
      screenshots,
      extraContext: options.extraContext,
      category: options.category,
    };
    flow('answer.invoke', {
      sessionId: session.id,
      focusOverride: options.focusOverride,
      focusLen: focus.length,
      transcriptEntries: session.transcript.length,
      qaPairsClient: options.qaHistory?.length ?? 0,
      sessionPairsClient: options.sessionHistory?.length ?? 0,
      pinned: pinnedQuestions.length,
      screenshots: screenshots.length,
      answerModel: model,
    });
    displayBuffer = '';
    const controller = new AbortController();
    inFlight = controller;

    let firstTokenAt: number | null = null;
    const clientTtftMs = () =>
      firstTokenAt === null ? undefined : Math.round(firstTokenAt - invokedAt);
    const recordFirstToken = () => {
      if (firstTokenAt !== null) return;
      firstTokenAt = clock.monotonicNow();
      tracer.record('ai-answer-first-token');
    };
    const finish = (outcome: AnswerOutcome): AnswerOutcome => {
      if (!superseded()) {
        prefetch.clearAllPrefetches();
        if (inFlight === controller) inFlight = null;
      }
      return outcome;
    };

    // A prefetched answer for this question, unless a category asks for a special answer.
    if (!options.category) {
      const hit = prefetch.lookupPrefetch(focus, {
        statuses: ['streaming', 'done'],
        minSimilarity: PREFETCH_REUSE_MIN_SIMILARITY,
        maxAgeMs: PREFETCH_REUSE_MAX_AGE_MS,
        scope: screenshotPrefetchScope(screenshots),
        pinnedQuestions,
      });
      if (hit) {
        const bufferedAtClick = hit.text.length;
        flow('answer.prefetch_hit', {
          prefetchKey: hit.key,
          prefetchStatus: hit.status,
          bufferedChars: bufferedAtClick,
          ageMs: clock.now() - hit.startedAt,
        });
        store().setCurrentSuggestionMode(undefined);
        let shown = '';
        // Follows the hit's own entry until it ends; it may be replaced or removed meanwhile.
        for (;;) {
          if (superseded() || controller.signal.aborted) break;
          const entry = prefetch.getPrefetch(hit.key);
          if (entry !== hit) break;
          if (entry.text !== shown) {
            const first = !shown;
            shown = entry.text;
            displayBuffer = shown;
            // The first text shows at once; what follows at the display's own pace.
            if (first) showNow();
            else scheduleDisplay();
            recordFirstToken();
          }
          if (entry.status !== 'streaming') break;
          await prefetch.nextChange(entry, PREFETCH_POLL_MS);
        }
        if (superseded()) return endSuperseded();
        const text = stripAnswerFillers(hit.text).trim();
        const usable = prefetch.getPrefetch(hit.key) === hit && hit.status === 'done' && text;
        if (usable) {
          tracer.record('ai-answer-done');
          flow('answer.complete', {
            totalClientMs: Math.round(clock.monotonicNow() - invokedAt),
            clientTtftMs: clientTtftMs(),
            chars: text.length,
            source: 'prefetch',
            prefetchBufferedAtClickMs: bufferedAtClick,
          });
          displayBuffer = text;
          showNow();
          prefetch.clearPrefetch(hit.key);
          return finish({ kind: 'answer', text, mode: undefined, source: 'prefetch' });
        }
        // A failed, aborted or empty prefetch never stands as an answer: ask afresh. What it
        // showed stays on screen until the new answer's first text replaces it.
        flow('answer.prefetch_empty_fallback', {
          prefetchKey: hit.key,
          prefetchStatus: hit.status,
        });
        prefetch.clearPrefetch(hit.key);
        displayBuffer = '';
      }
    }

    /** What the latest attempt's response said about itself (its headers) and when it opened. */
    const stream: { info: ReturnType<typeof headerFields> | null; openedAt: number } = {
      info: null,
      openedAt: 0,
    };

    /** One streamed attempt with a model; throws when it fails. */
    const attempt = async (answerModelId: string): Promise<string> => {
      const tokenStart = clock.monotonicNow();
      const token = await api.getCachedAccessToken();
      flow('answer.client_auth_token', {
        ms: Math.round(clock.monotonicNow() - tokenStart),
        hasToken: Boolean(token),
      });
      if (!token) throw new Error(ANSWER_TEXTS.signInAgain);
      const fetchStart = clock.monotonicNow();
      const response = await postAnswerRequest(
        api,
        ANSWER_PATH,
        { ...body, answerModel: answerModelId },
        controller.signal,
      );
      const fetchOpenMs = Math.round(clock.monotonicNow() - fetchStart);
      if (!response.ok || !response.body) {
        response.body?.cancel().catch(() => {});
        flow('answer.fetch_failed', { tier: 'quality', fetchOpenMs, status: response.status });
        throw new AttemptError(ANSWER_TEXTS.streamFailedToOpen);
      }
      stream.info = headerFields(response.headers);
      stream.openedAt = clock.monotonicNow();
      flow('answer.fetch_stream_open', { tier: 'quality', fetchOpenMs, ...stream.info });
      let text = '';
      await readTextStream(
        response.body,
        (piece) => {
          if (superseded()) return;
          if (text === '') {
            store().setCurrentSuggestionMode(stream.info?.mode);
            recordFirstToken();
            const now = clock.monotonicNow();
            flow('answer.first_chunk', {
              flowRequestId: stream.info?.flowRequestId,
              tier: 'quality',
              msSinceFetchOpen: Math.round(now - fetchStart),
              msSinceReadStart: Math.round(now - stream.openedAt),
              msSinceInvoke: Math.round(now - invokedAt),
            });
          }
          text += piece;
          displayBuffer = text;
          scheduleDisplay();
        },
        { timers: clock, stallMs, signal: controller.signal },
      );
      return text;
    };

    let answer: string;
    try {
      try {
        answer = await attempt(model);
      } catch (error) {
        if (superseded() || model === LIVE_ANSWER_FALLBACK_MODEL_ID) throw error;
        flow('answer.quality_fallback_retry', {
          fromModel: model,
          toModel: LIVE_ANSWER_FALLBACK_MODEL_ID,
          message: errorMessage(error),
        });
        displayBuffer = '';
        showNow();
        answer = await attempt(LIVE_ANSWER_FALLBACK_MODEL_ID);
      }
    } catch (error) {
      controller.abort();
      if (superseded()) return endSuperseded();
      cancelDisplay();
      flow('answer.error', {
        message: errorMessage(error),
        msSinceInvoke: Math.round(clock.monotonicNow() - invokedAt),
      });
      console.error('AI Assistant Error:', error);
      const partial = stripAnswerFillers(displayBuffer).trim();
      if (partial) {
        showNow();
        return finish({
          kind: 'answer',
          text: partial,
          mode: stream.info?.mode,
          source: 'quality',
        });
      }
      displayBuffer = ANSWER_TEXTS.unableToAnswer;
      showNow();
      restoreCheckpoint();
      return finish({ kind: 'failed', text: ANSWER_TEXTS.unableToAnswer });
    }

    tracer.record('ai-answer-done');
    const info = stream.info;
    flow('answer.complete', {
      totalClientMs: Math.round(clock.monotonicNow() - invokedAt),
      clientTtftMs: clientTtftMs(),
      chars: answer.length,
      mode: info?.mode,
      source: 'quality',
      flowRequestId: info?.flowRequestId,
      clientStreamMs: Math.round(clock.monotonicNow() - stream.openedAt),
      serverAuthMs: info?.serverAuthMs,
      serverContextMs: info?.serverContextMs,
      serverPrepMs: info?.serverPrepMs,
      model: info?.model,
      provider: info?.provider,
    });
    if (superseded()) return endSuperseded();
    displayBuffer = answer;
    showNow();
    const text = stripAnswerFillers(answer).trim();
    if (!text) {
      displayBuffer = ANSWER_TEXTS.noAnswer;
      showNow();
      restoreCheckpoint();
      return finish({ kind: 'failed', text: ANSWER_TEXTS.noAnswer });
    }
    return finish({ kind: 'answer', text, mode: info?.mode, source: 'quality' });
  }

  /** The answer text, a fallback message, or nothing when a newer call superseded this one. */
  async function getSuggestion(options: GetSuggestionOptions = {}): Promise<string | undefined> {
    const outcome = await requestAnswer(options);
    return outcome.kind === 'superseded' ? undefined : outcome.text;
  }

  /** Starts a background answer for a likely question; never moves the answer checkpoint. */
  function primePrefetch(question: string, options: PrimePrefetchOptions = {}): void {
    const focus = question.trim();
    if (focus.length < MIN_PRIME_CHARS) return;
    try {
      const { session } = store();
      const interim =
        (session.interimTranscript.interviewer ?? '').trim() || session.interimText.trim();
      const body = {
        recentTranscript: recentTranscriptText(session.transcript, interim),
        focusQuestion: focus,
        answerModel: answerModel(),
        ...contextMembers(),
        ...histories(options),
        pinnedQuestions: [...(options.pinnedQuestions ?? [])],
        ...(options.screenshots ? { screenshots: capLiveScreenshots(options.screenshots) } : {}),
      };
      const entry = prefetch.startPrefetch(body);
      if (entry) {
        liveFlow('prefetch.started', {
          prefetchKey: entry.key,
          focusLen: focus.length,
          status: entry.status,
        });
      }
    } catch (error) {
      console.warn('[prefetch] could not start:', error);
    }
  }

  /** Tells the product API once which interview is coming; failures change nothing. */
  async function warmupSession(): Promise<void> {
    const started = clock.monotonicNow();
    try {
      const token = await api.getCachedAccessToken();
      if (!token) return;
      const controller = new AbortController();
      const response = await postAnswerRequest(
        api,
        WARMUP_PATH,
        contextMembers(),
        controller.signal,
      );
      if (!response.ok) throw new Error(`warm-up answered ${response.status}`);
      const answer = (await response.json().catch(() => null)) as Record<string, unknown> | null;
      liveFlow('warmup.complete', {
        ok: answer?.ok,
        warmMs: answer?.warmMs,
        prefixLen: answer?.prefixLen,
        totalMs:
          typeof answer?.totalMs === 'number'
            ? answer.totalMs
            : Math.round(clock.monotonicNow() - started),
      });
    } catch (error) {
      liveFlow('warmup.error', { message: errorMessage(error) });
    }
  }

  return { requestAnswer, getSuggestion, primePrefetch, warmupSession };
}

export type AnswerEngine = ReturnType<typeof createAnswerEngine>;

let pageEngine: AnswerEngine | null = null;

/** This window's engine, made on first use (it asks for the token when it is made). */
export function getAnswerEngine(): AnswerEngine {
  pageEngine ??= createAnswerEngine({
    interview: interviewStore,
    api: apiClient,
    prefetch: prefetchStore,
    clock: liveRuntime,
    tracer: pageTurnTracer,
    answerModelPreference: () => themeStore.getState().aiModel,
  });
  return pageEngine;
}

/** The live overlay's engine: one per window, the same object on every render. */
export function useAIAssistant(): AnswerEngine {
  const [engine] = useState(getAnswerEngine);
  return engine;
}
