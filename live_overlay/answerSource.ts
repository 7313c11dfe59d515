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

export interface AnswerSource {
  /**
   * One answer, streamed into the interview store's current suggestion while it is written;
   * the final text, or nothing when a newer request superseded it.
   */
  getSuggestion(options: SuggestionOptions): Promise<string | undefined>;
  /** Tells the product API once which interview is coming. */
  warmupSession(): Promise<void>;
  /** Removes every prefetched answer. */
  clearAllPrefetches(): void;
  /** Forgets the question last prefetched automatically, so that it may be prefetched again. */
  forgetLastPrefetchedQuestion?(): void;
  categories: readonly AnswerCategoryMeta[];
  Renderer: ComponentType<AnswerRendererProps>;
}

export const LIVE_INTERVIEW_EXTRA_CONTEXT =
  'Live interview, spoken out loud. Answer only the question just asked.';
