/**
 * Answer prefetch: background answers for likely questions, kept in memory so that pressing
 * Answer shows text at once. Entries are keyed by the normalised question and the screenshot
 * scope; lookups also match questions that are close enough (`prefetchQuestionSimilarity`).
 */
import { liveRuntime, type LiveRuntime } from '../common/liveRuntime';
import { apiClient } from './apiClient';
import { capLiveScreenshots } from './answerCategories';
import {
  normalizePrefetchQuestion,
  normalizedPrefetchKey,
  prefetchKey,
  prepareQuestion,
  preparedSimilarity,
  type PreparedQuestion,
} from './questionSimilarity';
import {
  isAbortError,
  postAnswerRequest,
  readTextStream,
  type AnswerApi,
  type StreamTimers,
} from './answerStream';

export {
  editDistance,
  fnv1a32,
  normalizePrefetchQuestion,
  prefetchKey,
  prefetchQuestionSimilarity,
} from './questionSimilarity';

export type PrefetchStatus = 'streaming' | 'done' | 'error' | 'aborted';

export interface PrefetchEntry {
  key: string;
  /** The question as prefetched, trimmed. */
  question: string;
  /** The screenshot scope; empty without screenshots. */
  scope: string;
  /** The pinned questions the answer was written with, as sent. */
  pinnedQuestions: readonly string[];
  /** The answer received so far, exactly as received. */
  text: string;
  status: PrefetchStatus;
  startedAt: number;
  finishedAt: number | null;
  abort(): void;
}

/** The members a prefetch body must have; the rest is sent as given. */
export interface PrefetchBody {
  focusQuestion: string;
  screenshots?: readonly string[];
  pinnedQuestions?: readonly string[];
  [member: string]: unknown;
}

export interface PrefetchLookupOptions {
  statuses?: readonly PrefetchStatus[];
  maxAgeMs?: number;
  minSimilarity?: number;
  scope?: string;
  /** Only entries written with these pinned questions match (none when not given). */
  pinnedQuestions?: readonly string[];
}

export const PREFETCH_PATH = '/api/ai/prefetch';
export const PREFETCH_MIN_QUESTION_CHARS = 8;
export const PREFETCH_DEFAULT_SIMILARITY = 0.92;
/** A streaming entry this similar is the same question: no new request. */
export const PREFETCH_SAME_QUESTION_SIMILARITY = 0.95;
export const PREFETCH_SAME_QUESTION_MAX_AGE_MS = 30_000;
/** A streaming entry at least this similar (and below the same-question level) was a partial form. */
export const PREFETCH_PARTIAL_QUESTION_SIMILARITY = 0.55;
export const MAX_STREAMING_PREFETCHES = 4;
/** Finished entries (and aborted ones by their start) are dropped after this long. */
export const PREFETCH_SWEEP_MS = 480_000;
/** Lookups skip questions whose lengths differ by more than this share. */
export const PREFETCH_MAX_LENGTH_DIFFERENCE = 0.3;

// ---------------------------------------------------------------------------------------------
// Scope

const SCOPE_EDGE_CHARS = 48;

/** Identifies a set of screenshots by their lengths and edges; empty without screenshots. */
export function screenshotPrefetchScope(screenshots: readonly string[] | undefined): string {
  return capLiveScreenshots(screenshots ?? [])
    .map(
      (shot) =>
        `${shot.length}:${shot.slice(0, SCOPE_EDGE_CHARS)}:${shot.slice(-SCOPE_EDGE_CHARS)}`,
    )
    .join('|');
}

// ---------------------------------------------------------------------------------------------
// Store

export interface PrefetchStoreDependencies {
  api: AnswerApi;
  clock: Pick<LiveRuntime, 'now'> & StreamTimers;
  /** Stall limit of a background stream (the stream module's default when not given). */
  stallMs?: number;
}

interface StoredEntry extends PrefetchEntry {
  /** The normalised question with its word and character counts, kept for lookups. */
  prepared: PreparedQuestion;
  controller: AbortController;
  /** Called once at the entry's next change (text, status or leaving the store). */
  watchers: Set<() => void>;
}

function samePins(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((pin, i) => pin === b[i]);
}

export function createPrefetchStore({ api, clock, stallMs }: PrefetchStoreDependencies) {
  const entries = new Map<string, StoredEntry>();

  function changed(entry: StoredEntry): void {
    for (const wake of [...entry.watchers]) wake();
  }

  function finish(entry: StoredEntry, status: Exclude<PrefetchStatus, 'streaming'>): void {
    if (entry.status !== 'streaming') return;
    entry.status = status;
    entry.finishedAt = clock.now();
    changed(entry);
  }

  function forget(entry: StoredEntry): void {
    if (entries.get(entry.key) !== entry) return;
    entries.delete(entry.key);
    changed(entry);
  }

  /** Aborts a streaming entry's request and marks it aborted; its text stays. */
  function abortEntry(entry: StoredEntry): void {
    finish(entry, 'aborted');
    entry.controller.abort();
  }

  function sweep(): void {
    const cutoff = clock.now() - PREFETCH_SWEEP_MS;
    for (const entry of [...entries.values()]) {
      const finishedLongAgo = entry.finishedAt !== null && entry.finishedAt < cutoff;
      const abortedLongAgo = entry.status === 'aborted' && entry.startedAt < cutoff;
      if (finishedLongAgo || abortedLongAgo) forget(entry);
    }
  }

  function passesFilters(entry: StoredEntry, options: PrefetchLookupOptions): boolean {
    if (options.statuses && !options.statuses.includes(entry.status)) return false;
    if (options.maxAgeMs !== undefined && clock.now() - entry.startedAt > options.maxAgeMs) {
      return false;
    }
    return samePins(entry.pinnedQuestions, options.pinnedQuestions ?? []);
  }

  /** The stored entry under a key, only when it holds this very question (keys can collide). */
  function entryFor(key: string, normalized: string): StoredEntry | undefined {
    const entry = entries.get(key);
    return entry && entry.prepared.normalized === normalized ? entry : undefined;
  }

  function lookupPrefetch(
    question: string,
    options: PrefetchLookupOptions = {},
  ): PrefetchEntry | undefined {
    sweep();
    const scope = options.scope ?? '';
    const minSimilarity = options.minSimilarity ?? PREFETCH_DEFAULT_SIMILARITY;
    const normalized = normalizePrefetchQuestion(question);
    const exact = entryFor(normalizedPrefetchKey(normalized, scope), normalized);
    if (exact && passesFilters(exact, options)) return exact;

    let sought: PreparedQuestion | undefined;
    let best: StoredEntry | undefined;
    let bestScore = -1;
    for (const entry of entries.values()) {
      if (entry.status === 'error' || entry.scope !== scope || !passesFilters(entry, options)) {
        continue;
      }
      const long = Math.max(entry.prepared.normalized.length, normalized.length);
      const short = Math.min(entry.prepared.normalized.length, normalized.length);
      if (short > 0 && (long - short) / long > PREFETCH_MAX_LENGTH_DIFFERENCE) continue;
      sought ??= prepareQuestion(normalized);
      const score = preparedSimilarity(entry.prepared, sought, Math.max(minSimilarity, bestScore));
      if (score >= minSimilarity && score > bestScore) {
        best = entry;
        bestScore = score;
      }
    }
    return best;
  }

  /** The entry stored under a key, whatever its status. */
  function getPrefetch(key: string): PrefetchEntry | undefined {
    return entries.get(key);
  }

  async function runRequest(entry: StoredEntry, body: PrefetchBody): Promise<void> {
    const signal = entry.controller.signal;
    try {
      const token = await api.getCachedAccessToken();
      if (!token) {
        finish(entry, 'error');
        return;
      }
      if (signal.aborted) return;
      const response = await postAnswerRequest(api, PREFETCH_PATH, body, signal);
      if (!response.ok || !response.body) {
        response.body?.cancel().catch(() => {});
        finish(entry, 'error');
        return;
      }
      await readTextStream(
        response.body,
        (piece) => {
          if (entry.status !== 'streaming') return;
          entry.text += piece;
          changed(entry);
        },
        { timers: clock, signal, ...(stallMs === undefined ? {} : { stallMs }) },
      );
      finish(entry, 'done');
    } catch (error) {
      if (signal.aborted || isAbortError(error)) {
        finish(entry, 'aborted');
      } else {
        console.warn('[prefetch] Background stream error:', error);
        finish(entry, 'error');
      }
    }
  }

  /**
   * Starts a background answer unless one exists for this question: the same key (with the
   * same pins) or a streaming near-identical question. A failed or aborted entry under the key
   * is replaced, so a failure never blocks its question. Returns the entry that serves it.
   */
  function startPrefetch(body: PrefetchBody): PrefetchEntry | undefined {
    const question = body.focusQuestion.trim();
    if (question.length < PREFETCH_MIN_QUESTION_CHARS) return undefined;
    sweep();
    const scope = screenshotPrefetchScope(body.screenshots);
    const pinnedQuestions = [...(body.pinnedQuestions ?? [])];
    const normalized = normalizePrefetchQuestion(question);
    const key = normalizedPrefetchKey(normalized, scope);

    const existing = entries.get(key);
    if (existing) {
      const reusable =
        existing.prepared.normalized === normalized &&
        samePins(existing.pinnedQuestions, pinnedQuestions) &&
        (existing.status === 'streaming' || existing.status === 'done');
      if (reusable) return existing;
      abortEntry(existing);
      forget(existing);
    }
    const sameQuestion = lookupPrefetch(question, {
      statuses: ['streaming'],
      minSimilarity: PREFETCH_SAME_QUESTION_SIMILARITY,
      maxAgeMs: PREFETCH_SAME_QUESTION_MAX_AGE_MS,
      scope,
      pinnedQuestions,
    });
    if (sameQuestion) return sameQuestion;

    const prepared = prepareQuestion(normalized);
    for (const entry of [...entries.values()]) {
      if (entry.status !== 'streaming') continue;
      // Only the band between a partial form and the same question matters here.
      const similarity = preparedSimilarity(
        entry.prepared,
        prepared,
        PREFETCH_PARTIAL_QUESTION_SIMILARITY,
      );
      if (
        similarity >= PREFETCH_PARTIAL_QUESTION_SIMILARITY &&
        similarity < PREFETCH_SAME_QUESTION_SIMILARITY
      ) {
        abortEntry(entry);
        forget(entry);
      }
    }
    const streaming = [...entries.values()].filter((entry) => entry.status === 'streaming');
    if (streaming.length >= MAX_STREAMING_PREFETCHES) {
      const oldest = streaming.reduce((a, b) => (b.startedAt < a.startedAt ? b : a));
      abortEntry(oldest);
      forget(oldest);
    }

    const controller = new AbortController();
    const entry: StoredEntry = {
      key,
      question,
      scope,
      pinnedQuestions,
      text: '',
      status: 'streaming',
      startedAt: clock.now(),
      finishedAt: null,
      prepared,
      controller,
      watchers: new Set(),
      abort: () => abortEntry(entry),
    };
    entries.set(key, entry);
    void runRequest(entry, { ...body, focusQuestion: question });
    return entry;
  }

  /** Removes one entry, by key ("pf-…") or by question without screenshots. */
  function clearPrefetch(keyOrQuestion: string): void {
    const key = keyOrQuestion.startsWith('pf-') ? keyOrQuestion : prefetchKey(keyOrQuestion);
    const entry = entries.get(key);
    if (!entry) return;
    abortEntry(entry);
    forget(entry);
  }

  function clearAllPrefetches(): void {
    for (const entry of [...entries.values()]) {
      abortEntry(entry);
      forget(entry);
    }
  }

  /**
   * Resolves at the entry's next change (new text, a new status, or leaving the store), and at
   * the latest after `maxMs`: whoever shows a streaming entry follows it without polling delay.
   * An entry that no longer streams or left the store has nothing more to wait for.
   */
  function nextChange(entry: PrefetchEntry, maxMs: number): Promise<void> {
    const stored = entries.get(entry.key);
    if (stored !== entry || stored.status !== 'streaming') return Promise.resolve();
    return new Promise((resolve) => {
      const wake = () => {
        clock.clearTimeout(timer);
        stored.watchers.delete(wake);
        resolve();
      };
      const timer = clock.setTimeout(wake, maxMs);
      stored.watchers.add(wake);
    });
  }

  return {
    startPrefetch,
    lookupPrefetch,
    getPrefetch,
    nextChange,
    clearPrefetch,
    clearAllPrefetches,
    /** The entries in insertion order (diagnostics and tests). */
    entries: (): PrefetchEntry[] => [...entries.values()],
  };
}

export type PrefetchStore = ReturnType<typeof createPrefetchStore>;

/** This window's prefetch store. */
export const prefetchStore = createPrefetchStore({ api: apiClient, clock: liveRuntime });

export const { startPrefetch, lookupPrefetch, getPrefetch, clearPrefetch, clearAllPrefetches } =
  prefetchStore;
