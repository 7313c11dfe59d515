/**
 * The one place the overlay meets the answer engine. The surface receives an `AnswerSource`;
 * the engine's `useAIAssistant` operations and prefetch store fill it.
 */
import type { ComponentType } from 'react';
import type { AnswerCategory } from '../overlay_windows/overlayCommands';

export interface HistoryPair {
  q: string;
  a: string;
}

export interface SuggestionOptions {
  focusOverride?: string;
  screenshots?: string[];
  sessionHistory?: HistoryPair[];
  qaHistory?: HistoryPair[];
  pinnedQuestions?: string[];
  category?: AnswerCategory;
  extraContext?: string;
}

export interface AnswerRendererProps {
  content: string;
  mode?: string;
  theme: 'dark' | 'light';
  /** Background strength, 0 to 100. */
  opacity: number;
}

export interface AnswerCategoryMeta {
  id: AnswerCategory;
  label: string;
  shortLabel: string;
  color: string;
}

/**
 * How an answer request ended: with an answer; failed, with the message the engine showed in its
 * place (a message is no answer: it makes no record); or superseded by a newer request.
 */
export type RequestOutcome =
  { kind: 'answer'; text: string } | { kind: 'failed'; text: string } | { kind: 'superseded' };

export interface AnswerSource {
  /** One answer, streamed into the interview store's current suggestion while it is written. */
  requestAnswer(options: SuggestionOptions): Promise<RequestOutcome>;
  /** Tells the product API once which interview is coming. */
  warmupSession(): Promise<void>;
  /** Removes every prefetched answer. */
  clearAllPrefetches(): void;
  /** Forgets the question last prefetched automatically, so that it may be prefetched again. */
  forgetLastPrefetchedQuestion?(): void;
  categories: readonly AnswerCategoryMeta[];
  Renderer: ComponentType<AnswerRendererProps>;
}
