/**
 * Answer categories (the category buttons and chords ask for a system-design or STAR answer) and
 * the cap on screenshots that go with one answer request. The chords themselves and the
 * in-window key test live with the other shortcuts and are re-exported here.
 */
import type { AnswerCategory } from '../overlay_windows/overlayCommands';

export type { AnswerCategory };
export { CATEGORY_SHORTCUT_CHORDS } from '../overlay_windows/overlayCommands';
export {
  categoryFromOverlayKeydown,
  formatCategoryShortcut,
} from '../overlay_windows/globalShortcuts';

export const ANSWER_CATEGORIES: readonly AnswerCategory[] = ['system-design', 'behavioral'];

export interface CategoryMeta {
  label: string;
  shortLabel: string;
  /** The colour of the button's dot. */
  dot: 'violet' | 'amber';
}

export const CATEGORY_META: Readonly<Record<AnswerCategory, CategoryMeta>> = {
  'system-design': { label: 'System Design', shortLabel: 'Design', dot: 'violet' },
  behavioral: { label: 'STAR Pattern', shortLabel: 'STAR', dot: 'amber' },
};

export function isAnswerCategory(value: unknown): value is AnswerCategory {
  return ANSWER_CATEGORIES.includes(value as AnswerCategory);
}

/** At most this many screenshots go with one answer. */
export const MAX_LIVE_SCREENSHOTS = 10;

/**
 * The screenshots an answer request sends: trimmed, empty ones and anything that is not text
 * dropped (a stored record may hold anything), the last 10.
 */
export function capLiveScreenshots(screenshots: readonly unknown[]): string[] {
  return screenshots
    .map((shot) => (typeof shot === 'string' ? shot.trim() : ''))
    .filter((shot) => shot !== '')
    .slice(-MAX_LIVE_SCREENSHOTS);
}
