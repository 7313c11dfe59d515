/**
 * What the overlay shows, as plain functions of its inputs: status, title, elapsed time, the
 * current question, row times, and the bounds a resize handle produces.
 */
import { getLatestInterviewerTurnText } from '../answers/questionDetection';
import type { TranscriptEntry, Speaker } from '../common/transcript';
import {
  buildCurrentInterviewerQuestion,
  compactTranscriptText,
  extractInterviewerInterim,
} from '../audio/transcriptViews';
import { OVERLAY_MIN_SIZE } from '../overlay_windows/desktopBridge';
import type { OverlayMode } from './overlayStore';

export interface OverlayStatus {
  text: string;
  warning: boolean;
}

const reconnecting = (dueAt: number, now: number): OverlayStatus => ({
  text: `Reconnecting ${Math.max(1, Math.ceil((dueAt - now) / 1000))}s`,
  warning: true,
});

/**
 * "Reconnecting Ns" while a rate-limit hold lasts, else "Paused"; else "Reconnecting Ns" while
 * capture waits to reconnect or tries again (`reconnectAt`, nothing is transcribed then), else
 * "Live".
 */
export function overlayStatus(
  holdUntil: number,
  paused: boolean,
  now: number,
  reconnectAt?: number,
): OverlayStatus {
  if (holdUntil > now) return reconnecting(holdUntil, now);
  if (paused) return { text: 'Paused', warning: true };
  if (reconnectAt !== undefined) return reconnecting(reconnectAt, now);
  return { text: 'Live', warning: false };
}

/**
 * Company and job role. A launch from the composer sets both to the session's name, which is
 * shown once rather than as "Name · Name".
 */
export function overlayTitle(config: { company?: string; jobRole?: string }): string {
  const parts = [config.company ?? '', config.jobRole ?? ''].map((s) => s.trim()).filter(Boolean);
  return parts.length > 0 ? [...new Set(parts)].join(' · ') : 'Live interview';
}

/** Minutes and seconds, two digits each; minutes do not wrap at 60. */
export function formatElapsed(totalSeconds: number): string {
  const seconds = Math.max(0, Math.floor(totalSeconds));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

// One formatter per locale: building one is far dearer than formatting with it, and every
// transcript update formats each visible row again.
const rowTimeFormats = new Map<string, Intl.DateTimeFormat>();

/** A row's time as hour and two-digit minute in the user's locale; empty when unreadable. */
export function formatRowTime(time: number, locale?: string): string {
  if (!Number.isFinite(time) || time <= 0) return '';
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  let format = rowTimeFormats.get(locale ?? '');
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit' });
    rowTimeFormats.set(locale ?? '', format);
  }
  return format.format(date);
}

export interface SessionView {
  transcript: readonly TranscriptEntry[];
  interimText: string;
  interimTranscript: Partial<Record<Speaker, string>>;
  lastAnswerTimestamp: number;
}

/** The interviewer's interim text: the store's own, else the labelled form. */
export function interviewerInterim(session: SessionView): string {
  return (
    compactTranscriptText(session.interimTranscript.interviewer ?? '') ||
    extractInterviewerInterim(session.interimText)
  );
}

/**
 * The current question: the interviewer's latest turn since the answer checkpoint when there is
 * one, else their entries from the transcript start index on, with the interim text merged in.
 */
export function currentInterviewerQuestion(session: SessionView, startIndex: number): string {
  const turn = getLatestInterviewerTurnText(session.transcript as TranscriptEntry[], {
    sinceTimestamp: session.lastAnswerTimestamp,
  });
  const interviewerEntries = turn
    ? [turn]
    : session.transcript.slice(startIndex).filter((entry) => entry.speaker === 'interviewer');
  return buildCurrentInterviewerQuestion({
    interviewerEntries,
    interviewerInterim: interviewerInterim(session),
    fallback: '',
  });
}

export const SIZE_OPTIONS: readonly { mode: OverlayMode; label: string; digit: string }[] = [
  { mode: 'coding', label: 'Compact', digit: '2' },
  { mode: 'full', label: 'Large', digit: '1' },
  { mode: 'stealth', label: 'Minimize', digit: '3' },
];

export const NEXT_SIZE: Record<OverlayMode, OverlayMode> = {
  full: 'coding',
  coding: 'stealth',
  stealth: 'full',
};

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type ResizeHandle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

/**
 * Bounds after dragging `handle` by (dx, dy) logical pixels from `start`: east and south grow
 * with the pointer; west and north move the origin and shrink, keeping the opposite edge in place
 * once the minimum of 200 × 120 is reached.
 */
export function resizedBounds(start: Bounds, handle: ResizeHandle, dx: number, dy: number): Bounds {
  const min = OVERLAY_MIN_SIZE;
  let { x, y, width, height } = start;
  if (handle.includes('e')) width = Math.max(min.width, start.width + dx);
  if (handle.includes('s')) height = Math.max(min.height, start.height + dy);
  if (handle.includes('w')) {
    width = Math.max(min.width, start.width - dx);
    x = start.x + start.width - width;
  }
  if (handle.includes('n')) {
    height = Math.max(min.height, start.height - dy);
    y = start.y + start.height - height;
  }
  return { x, y, width, height };
}

/**
 * The answer column's width: the window less the transcript's and the questions' columns as the
 * style sheet sizes them side by side; below 480 pixels the columns stack and it has them all.
 */
export function answerColumnWidth(width: number, compact: boolean): number {
  if (width < 480) return width;
  const transcript = compact ? Math.max(112, 0.22 * width) : Math.max(150, 0.2 * width);
  const questions = compact ? Math.max(128, 0.25 * width) : Math.max(180, 0.23 * width);
  return width - transcript - questions;
}

/** How the answer header's buttons are drawn: what of them fits beside its title. */
export interface AnswerHeaderFit {
  /** The categories' short labels ("Design", "STAR"). */
  shortCategories: boolean;
  categoryKeys: boolean;
  /** Copy and Clear with their words, not their icons alone. */
  actionLabels: boolean;
  actionKeys: boolean;
}

/**
 * What fits in an answer column this wide, with Copy and Clear shown or not. From the widths the
 * header takes in Geist at 11 px: title 50, categories 190 + 180 with their keys (115 + 105
 * without, 75 + 60 short), Copy 156 and Clear 123 with their keys (70 each without, 32 as icons),
 * 6 between buttons and 20 of padding. Keys go first, then words: a header that overflowed drew
 * its last buttons over the questions' column.
 */
export function answerHeaderFit(column: number, withActions: boolean): AnswerHeaderFit {
  const shortCategories = column < 470;
  if (!withActions) {
    return { shortCategories, categoryKeys: column >= 460, actionLabels: true, actionKeys: false };
  }
  const allKeys = column >= 760;
  return {
    shortCategories,
    categoryKeys: allKeys,
    actionKeys: allKeys,
    actionLabels: column >= 360,
  };
}
