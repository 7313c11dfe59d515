/**
 * The answer as plain text, kept until the answer engine's renderer is connected, and the answer
 * categories as the category buttons show them.
 */
import type { AnswerCategoryMeta, AnswerRendererProps } from './answerSource';

export function PlainAnswer({ content }: AnswerRendererProps) {
  return <div className="lo-plain-answer">{content}</div>;
}

export const OVERLAY_ANSWER_CATEGORIES: readonly AnswerCategoryMeta[] = [
  { id: 'system-design', label: 'System Design', shortLabel: 'Design', color: '#8b5cf6' },
  { id: 'behavioral', label: 'STAR Pattern', shortLabel: 'STAR', color: '#f59e0b' },
];
