/**
 * The answer models a live answer can be asked of, and the defaults of the two places that
 * hold a choice: the application-wide preference, and the live session's configuration before
 * a launch has written the preference into it.
 */
export type LiveAnswerUiModel = 'grok' | 'gemini' | 'gpt-4';

/** The preference when nothing (or nothing known) is stored. */
export const DEFAULT_ANSWER_MODEL_PREFERENCE: LiveAnswerUiModel = 'gpt-4';

/** A fresh live session's configuration, until a launch copies the preference into it. */
export const DEFAULT_SESSION_ANSWER_MODEL: LiveAnswerUiModel = 'grok';

/** "grok" and "gemini" stay as they are (after trimming); anything else is the default. */
export function normalizeLiveAnswerUiModel(value: unknown): LiveAnswerUiModel {
  const text = typeof value === 'string' ? value.trim() : '';
  return text === 'grok' || text === 'gemini' ? text : DEFAULT_ANSWER_MODEL_PREFERENCE;
}
