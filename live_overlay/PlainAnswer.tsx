/**
 * The answer as plain text, kept until the answer engine's renderer is connected, and the answer
 * categories as the category buttons show them.
 */
import { ANSWER_CATEGORIES, CATEGORY_META } from '../answers/answerCategories';
import type { AnswerCategoryMeta, AnswerRendererProps } from './answerSource';

export function PlainAnswer({ content }: AnswerRendererProps) {
  return <div className="lo-plain-answer">{content}</div>;
}

const DOT_COLORS = { violet: '#8b5cf6', amber: '#f59e0b' } as const;

export const OVERLAY_ANSWER_CATEGORIES: readonly AnswerCategoryMeta[] = ANSWER_CATEGORIES.map(
  (id) => ({
    id,
    label: CATEGORY_META[id].label,
    shortLabel: CATEGORY_META[id].shortLabel,
    color: DOT_COLORS[CATEGORY_META[id].dot],
  }),
);
