/**
 * Question detection: a scorer for whether a text has the shape of an interview question, the
 * functions that cut the latest interviewer or user turn out of the live transcript, the test
 * for whether the interviewer is heard at all (solo mode), and the question and context texts an
 * answer request sends. Plus the detection trigger, which starts a background answer 140 ms after
 * a question-shaped current question stops changing.
 */
import { liveRuntime, type TimerHandle } from '../common/liveRuntime';
import type { TranscriptEntry } from '../common/transcript';
import { normalizePrefetchQuestion, prefetchQuestionSimilarity } from './questionSimilarity';

// ---------------------------------------------------------------------------------------------
// Question shape

export interface QuestionDetection {
  isQuestion: boolean;
  /** 0 to 1. */
  score: number;
  /** The input with whitespace runs collapsed, trimmed. */
  text: string;
}

/** Shorter texts are never questions. */
export const QUESTION_MIN_CHARS = 10;
/** The score from which a text counts as a question. */
export const QUESTION_SCORE_THRESHOLD = 0.55;

/** A word list as one pattern: whole words, any whitespace inside phrases, any letter case. */
function wordsPattern(words: readonly string[], prefix = '\\b', suffix = '\\b'): RegExp {
  const alternatives = words.map((word) =>
    word
      .split(' ')
      .map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
      .join('\\s+'),
  );
  return new RegExp(`${prefix}(?:${alternatives.join('|')})${suffix}`, 'i');
}

const OPENERS = [
  'what', 'why', 'how', 'when', 'where', 'who', 'which', 'can', 'could', 'would', 'should', 'do',
  'does', 'did', 'is', 'are', 'was', 'were', 'have', 'has', 'tell me', 'explain', 'define',
  'compare', 'design', 'write', 'implement', 'solve', 'walk me', 'describe', 'give me',
  'talk about',
]; // prettier-ignore

const QUESTION_WORDS = [
  'what', 'why', 'how', 'when', 'where', 'explain', 'define', 'describe', 'compare', 'design',
  'write', 'implement', 'solve', 'architecture', 'data flow', 'difference between', 'advantage',
  'advantages', 'benefit', 'benefits', 'use case', 'use cases', 'walk me through', 'tell me about',
]; // prettier-ignore

const CODING_WORDS = [
  'leetcode', 'hacker rank', 'hackerrank', 'hacker earth', 'hackerearth', 'codility', 'algorithm',
  'complexity', 'array', 'string', 'tree', 'graph', 'matrix', 'linked list', 'bfs', 'dfs',
  'dynamic programming', 'sliding window', 'two pointer',
]; // prettier-ignore

const SYSTEM_DESIGN_WORDS = [
  'system design', 'url shortener', 'tinyurl', 'chat system', 'messaging', 'notification system',
  'rate limiter', 'feed', 'payment system', 'high availability', 'distributed', 'sharding',
  'million users', 'qps',
]; // prettier-ignore

/** Named technologies; "java script" also matches without the space. */
const LANGUAGE_WORDS = [
  'java script', 'javascript', 'js', 'typescript', 'angular', 'react', 'vue', 'nodejs', 'python',
  'java', 'sql', 'html', 'css', 'rxjs', 'ngrx', 'redux',
]; // prettier-ignore

const TECHNOLOGY_WORDS = [
  ...LANGUAGE_WORDS,
  'store', 'action', 'actions', 'reducer', 'reducers', 'selector', 'selectors', 'effect',
  'effects', 'service', 'services', 'directive', 'directives', 'component', 'components', 'pipe',
  'pipes', 'module', 'modules', 'guard', 'guards', 'interceptor', 'interceptors',
  'dependency injection', 'docker', 'kubernetes', 'aws', 'azure', 'gcp',
]; // prettier-ignore

const CONCEPT_WORDS = [
  'concept', 'topic', 'right', 'okay', 'so', 'explain', 'define', 'architecture', 'data flow',
  'part', 'parts', 'component', 'components', 'what is', 'what are', 'how does', 'how do',
  'how work', 'how works', 'difference', 'advantage', 'advantages', 'benefit', 'benefits',
  'use case', 'use cases', 'when to', 'when should', 'when would', 'when do', 'when can',
]; // prettier-ignore

/** "java script", "hacker rank" and "hacker earth" also match with no space between the words. */
function withOptionalSpace(pattern: RegExp): RegExp {
  return new RegExp(
    pattern.source
      .replace('java\\s+script', 'java\\s*script')
      .replace('hacker\\s+rank', 'hacker\\s*rank')
      .replace('hacker\\s+earth', 'hacker\\s*earth'),
    pattern.flags,
  );
}

/** The rules of the scorer with their weights in hundredths. */
export const QUESTION_RULES: readonly { name: string; weight: number; test: RegExp }[] = [
  { name: 'opener', weight: 50, test: wordsPattern(OPENERS, '^') },
  { name: 'question word', weight: 20, test: wordsPattern(QUESTION_WORDS) },
  { name: 'end mark', weight: 40, test: /(?:\?|\.{3,})\s*$/ },
  { name: 'question mark', weight: 30, test: /\?/ },
  { name: 'coding problem', weight: 25, test: withOptionalSpace(wordsPattern(CODING_WORDS)) },
  {
    name: 'system design',
    weight: 55,
    test: new RegExp(`${wordsPattern(SYSTEM_DESIGN_WORDS).source}|\\bload\\s+balanc`, 'i'),
  },
  {
    name: 'technology after a preposition',
    weight: 45,
    test: withOptionalSpace(
      new RegExp(
        `\\b(?:in|of|with|using|for)\\s+${wordsPattern(LANGUAGE_WORDS, '', '\\b').source}`,
        'i',
      ),
    ),
  },
  { name: 'design word', weight: 10, test: /\b(?:design|system)\b/i },
];

const TECHNOLOGY = withOptionalSpace(wordsPattern(TECHNOLOGY_WORDS));
const CONCEPT = wordsPattern(CONCEPT_WORDS);
const TECHNOLOGY_WITH_CONCEPT_WEIGHT = 55;

/** The words of a list found in a text, in lower case with single spaces. */
function wordsFound(pattern: RegExp, text: string): Set<string> {
  const found = new Set<string>();
  for (const [word] of text.matchAll(new RegExp(pattern.source, 'gi'))) {
    found.add(collapseWhitespace(word.toLowerCase()));
  }
  return found;
}

/**
 * A technology word and a different concept word. "component" is on both lists, but a word
 * counts for one of them: "our component library is big" names no concept of anything.
 */
function namesTechnologyWithConcept(text: string): boolean {
  if (!TECHNOLOGY.test(text) || !CONCEPT.test(text)) return false;
  const concepts = wordsFound(CONCEPT, text);
  return [...wordsFound(TECHNOLOGY, text)].some(
    (technology) => concepts.size > 1 || !concepts.has(technology),
  );
}

function collapseWhitespace(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** Scores how much a text looks like an interview question. */
export function detectQuestionShape(text: string): QuestionDetection {
  const normalized = collapseWhitespace(text);
  if (normalized.length < QUESTION_MIN_CHARS)
    return { isQuestion: false, score: 0, text: normalized };
  // Counted in whole hundredths so that sums compare with the threshold exactly.
  let hundredths = 0;
  for (const rule of QUESTION_RULES) {
    if (rule.test.test(normalized)) hundredths += rule.weight;
  }
  if (namesTechnologyWithConcept(normalized)) hundredths += TECHNOLOGY_WITH_CONCEPT_WEIGHT;
  hundredths = Math.min(100, hundredths);
  return {
    isQuestion: hundredths >= Math.round(QUESTION_SCORE_THRESHOLD * 100),
    score: hundredths / 100,
    text: normalized,
  };
}

// ---------------------------------------------------------------------------------------------
// Focus and context texts

export const FOCUS_QUESTION_MAX_CHARS = 1400;

/** The question as sent: whitespace collapsed, at most its last 1400 characters. */
export function extractFocusQuestion(text: string): string {
  const normalized = collapseWhitespace(text);
  if (normalized.length <= FOCUS_QUESTION_MAX_CHARS) return normalized;
  return normalized.slice(-FOCUS_QUESTION_MAX_CHARS).trim();
}

export interface TranscriptTailOptions {
  maxEntries?: number;
  maxChars?: number;
}

/** The last entries as "[speaker]: text" lines, shortened from the oldest end to fit. */
export function formatTranscriptTail(
  entries: readonly TranscriptEntry[],
  { maxEntries = 36, maxChars = 14000 }: TranscriptTailOptions = {},
): string {
  let lines =
    maxEntries > 0 ? entries.slice(-maxEntries).map((e) => `[${e.speaker}]: ${e.text}`) : [];
  let result = lines.join('\n');
  while (result.length > maxChars && lines.length > 8) {
    lines = lines.slice(Math.ceil(0.15 * lines.length));
    result = lines.join('\n');
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Turns

export interface TurnOptions {
  /** At most this many entries form one turn. */
  maxSegments?: number;
  /** A silence longer than this between two entries of the turn's speaker ends the turn. */
  gapBoundaryMs?: number;
  /** Entries at or before this time are not part of the turn; 0 = no limit. */
  sinceTimestamp?: number;
  /** A user entry with at least this many words ends the interviewer's turn. */
  candidateTurnMinWords?: number;
}

const TURN_DEFAULTS: Required<TurnOptions> = {
  maxSegments: 20,
  gapBoundaryMs: 12000,
  sinceTimestamp: 0,
  candidateTurnMinWords: 6,
};

function isBlank(text: string): boolean {
  return text.trim() === '';
}

function wordCount(text: string): number {
  return text.split(/\s+/).filter((word) => word !== '').length;
}

function beforeCheckpoint(entry: TranscriptEntry, since: number): boolean {
  return since !== 0 && entry.timestamp <= since;
}

function joinTurn(pieces: readonly string[]): string {
  return collapseWhitespace(pieces.join(' '));
}

/**
 * The interviewer's latest turn: their newest entry and the entries before it that belong to the
 * same turn. Short user acknowledgements inside the turn are passed over.
 */
export function getLatestInterviewerTurnText(
  entries: readonly TranscriptEntry[],
  options: TurnOptions = {},
): string {
  const { maxSegments, gapBoundaryMs, sinceTimestamp, candidateTurnMinWords } = {
    ...TURN_DEFAULTS,
    ...options,
  };
  let i = entries.length - 1;
  while (i >= 0 && (entries[i]!.speaker !== 'interviewer' || isBlank(entries[i]!.text))) i -= 1;
  const newest = entries[i];
  if (!newest || beforeCheckpoint(newest, sinceTimestamp)) return '';

  const pieces = [newest.text.trim()];
  let turnTime = newest.timestamp;
  for (i -= 1; i >= 0 && pieces.length < maxSegments; i -= 1) {
    const entry = entries[i]!;
    if (beforeCheckpoint(entry, sinceTimestamp)) break;
    if (entry.speaker === 'user') {
      if (wordCount(entry.text) >= candidateTurnMinWords) break;
      continue;
    }
    if (isBlank(entry.text)) continue;
    if (Math.abs(turnTime - entry.timestamp) > gapBoundaryMs) break;
    pieces.unshift(entry.text.trim());
    turnTime = entry.timestamp;
  }
  return joinTurn(pieces);
}

/** The user's latest turn, passing over the interviewer's entries. */
export function getLatestCandidateTurnText(
  entries: readonly TranscriptEntry[],
  options: TurnOptions = {},
): string {
  const { maxSegments, gapBoundaryMs, sinceTimestamp } = { ...TURN_DEFAULTS, ...options };
  const pieces: string[] = [];
  let previousTime: number | null = null;
  for (let i = entries.length - 1; i >= 0 && pieces.length < maxSegments; i -= 1) {
    const entry = entries[i]!;
    if (entry.speaker !== 'user' || isBlank(entry.text)) continue;
    if (beforeCheckpoint(entry, sinceTimestamp)) break;
    if (previousTime !== null && Math.abs(previousTime - entry.timestamp) > gapBoundaryMs) break;
    pieces.unshift(entry.text.trim());
    previousTime = entry.timestamp;
  }
  return joinTurn(pieces);
}

// ---------------------------------------------------------------------------------------------
// Solo mode

/** With no interviewer entry this close to the newest entry, the interviewer is not heard. */
export const SOLO_MODE_INTERVIEWER_SILENCE_MS = 120000;

/**
 * Whether the interviewer is heard: some interviewer entry with text, within `withinMs` of the
 * newest entry of either speaker when a window is given.
 */
export function hasInterviewerAudio(
  entries: readonly TranscriptEntry[],
  { withinMs }: { withinMs?: number } = {},
): boolean {
  let newest = -Infinity;
  let newestInterviewer = -Infinity;
  let heard = false;
  for (const entry of entries) {
    if (entry.timestamp > newest) newest = entry.timestamp;
    if (entry.speaker === 'interviewer' && !isBlank(entry.text)) {
      heard = true;
      if (entry.timestamp > newestInterviewer) newestInterviewer = entry.timestamp;
    }
  }
  if (!heard) return false;
  if (!withinMs) return true;
  return newest - newestInterviewer <= withinMs;
}

// ---------------------------------------------------------------------------------------------
// Detection trigger

export const DETECTION_DEBOUNCE_MS = 140;
/** A trigger this recent suppresses one for a near-identical question. */
export const TRIGGER_REPEAT_WINDOW_MS = 2200;
export const TRIGGER_SIMILARITY_LIMIT = 0.9;

/** How alike two questions are, 0 to 1. */
export type QuestionSimilarity = (a: string, b: string) => number;

/**
 * 1 for questions that are the same once letter case and punctuation are set aside, else 0: the
 * strict measure, for callers that must not treat near-identical questions as one.
 */
export const sameNormalizedQuestion: QuestionSimilarity = (a, b) => {
  const x = normalizePrefetchQuestion(a);
  return x !== '' && x === normalizePrefetchQuestion(b) ? 1 : 0;
};

export interface DetectionTriggerInput {
  /** The overlay's current question. */
  question: string;
  /** Listening is paused. */
  paused: boolean;
  /** An answer is being written. */
  answering: boolean;
}

export interface DetectionTriggerOptions {
  /** Starts the background answer for a question (the prefetch). */
  onTrigger(question: string): void;
  /** Defaults to the prefetch store's measure, so a retrigger is judged as a lookup would be. */
  similarity?: QuestionSimilarity;
}

export interface DetectionTrigger {
  /** Evaluates the trigger after one of its inputs changed. */
  evaluate(input: DetectionTriggerInput): void;
  /** Forgets the last trigger and cancels a pending one (the answer panel was cleared). */
  clear(): void;
  lastTrigger(): { text: string; at: number } | null;
}

export function createDetectionTrigger({
  onTrigger,
  similarity = prefetchQuestionSimilarity,
}: DetectionTriggerOptions): DetectionTrigger {
  let last: { text: string; at: number } | null = null;
  let pending: TimerHandle | null = null;

  const cancel = () => {
    if (pending !== null) liveRuntime.clearTimeout(pending);
    pending = null;
  };

  return {
    evaluate({ question, paused, answering }) {
      cancel();
      if (paused || answering) return;
      const text = question.trim();
      if (text.length < QUESTION_MIN_CHARS || !detectQuestionShape(text).isQuestion) return;
      if (
        last &&
        liveRuntime.now() - last.at < TRIGGER_REPEAT_WINDOW_MS &&
        similarity(text, last.text) > TRIGGER_SIMILARITY_LIMIT
      ) {
        return;
      }
      pending = liveRuntime.setTimeout(() => {
        pending = null;
        last = { text, at: liveRuntime.now() };
        onTrigger(text);
      }, DETECTION_DEBOUNCE_MS);
    },
    clear() {
      cancel();
      last = null;
    },
    lastTrigger: () => last,
  };
}
