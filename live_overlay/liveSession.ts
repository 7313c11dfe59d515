/**
 * The live session as the overlay holds it: its question-and-answer records, the settled answer,
 * the selected record, pins, attached screenshots, the pending question and the surface's own
 * switches (text size, move mode, panels, the end dialog). One store per overlay page; nothing
 * here is persisted except the records, which the surface mirrors into the interview store.
 */
import { createStore } from 'zustand';
import { capLiveScreenshots } from '../answers/answerCategories';
import type { QaRecord } from '../answers/answerEngine';
import type { OverlayMode } from './overlayStore';

/** The records are the answer engine's; an answer may hold several turns separated by `THREAD_SEPARATOR`. */
export type { QaRecord };

export interface AnswerTurn {
  id: string;
  question: string;
  answer: string;
  mode?: string;
}

export interface PinnedQuestion {
  id: string;
  question: string;
  answer?: string;
  screenshots: string[];
}

/** The question of the answer being written, with the screenshots sent with it. */
export interface PendingQuestion {
  /** The id its record will have, so that the answer keeps its place on screen when it settles. */
  id: string;
  question: string;
  screenshots: string[];
}

export type OverlayNoticeTone = 'info' | 'warning' | 'error';
export interface OverlayNotice {
  text: string;
  tone: OverlayNoticeTone;
}

export const THREAD_SEPARATOR = '===VELMO_THREAD_NEXT===';
export const MAX_PINNED_QUESTIONS = 5;
export const TEXT_SIZE = { start: 13, min: 10, max: 20 } as const;

export interface LiveSessionState {
  qaHistory: QaRecord[];
  settledTurns: AnswerTurn[];
  selectedHistoryId: string | null;
  displayQuestion: string;
  pins: PinnedQuestion[];
  screenshots: string[];
  capturing: boolean;
  answering: boolean;
  pending: PendingQuestion | null;
  manualQuestion: string;
  transcriptStartIndex: number;
  textSize: number;
  lastNonMinimizedMode: Exclude<OverlayMode, 'stealth'>;
  moveMode: boolean;
  controlsOpen: boolean;
  endDialogOpen: boolean;
  saving: boolean;
  saveError: string | null;
  /** A short status line (a failed capture, a refused switch); replaced by the next one. */
  notice: OverlayNotice | null;
  elapsedSeconds: number;
  ready: boolean;
}

export function initialLiveSession(): LiveSessionState {
  return {
    qaHistory: [],
    settledTurns: [],
    selectedHistoryId: null,
    displayQuestion: '',
    pins: [],
    screenshots: [],
    capturing: false,
    answering: false,
    pending: null,
    manualQuestion: '',
    transcriptStartIndex: 0,
    textSize: TEXT_SIZE.start,
    lastNonMinimizedMode: 'full',
    moveMode: false,
    controlsOpen: false,
    endDialogOpen: false,
    saving: false,
    saveError: null,
    notice: null,
    elapsedSeconds: 0,
    ready: false,
  };
}

export function createLiveSessionStore() {
  return createStore<LiveSessionState>()(() => initialLiveSession());
}

export type LiveSessionStore = ReturnType<typeof createLiveSessionStore>;

// ---------------------------------------------------------------------------------------------
// Rules

/**
 * The attached list once an answer sent with `sent` has returned: each sent screenshot removed
 * once, so that shots taken while the answer was being written stay for the next one.
 */
export function withoutSentScreenshots(
  attached: readonly string[],
  sent: readonly string[],
): string[] {
  const left = sent.map((shot) => shot.trim());
  return attached.filter((shot) => {
    const at = left.indexOf(shot.trim());
    if (at === -1) return true;
    left.splice(at, 1);
    return false;
  });
}

export const clampTextSize = (size: number) =>
  Math.min(TEXT_SIZE.max, Math.max(TEXT_SIZE.min, Math.round(size)));

/**
 * The record to show after a history step of +1 (older) or −1 (newer); null is the live view.
 * The list is the live view first, then the records newest first; the step is held within it.
 */
export function historyNavTarget(
  records: readonly Pick<QaRecord, 'id'>[],
  selectedId: string | null,
  step: 1 | -1,
): string | null | undefined {
  if (records.length === 0) return undefined;
  const list: (string | null)[] = [null, ...records.map((r) => r.id).reverse()];
  const at = selectedId === null ? 0 : Math.max(0, list.indexOf(selectedId));
  return list[Math.min(list.length - 1, Math.max(0, at + step))] ?? null;
}

export const COPY_JOINER = '\n\n—\n\n';

/** What Copy puts on the clipboard; empty when there is nothing. */
export function answerCopyText(
  selected: QaRecord | undefined,
  settledTurns: readonly AnswerTurn[],
  streaming: string,
): string {
  if (selected) return selected.answer.trim();
  const parts = settledTurns.map((turn) => turn.answer.trim()).filter((text) => text !== '');
  if (streaming.trim()) parts.push(streaming.trim());
  return parts.join(COPY_JOINER);
}

/** A record's answer as turns: split at the thread separator, trimmed, empty parts dropped. */
export function recordTurns(record: QaRecord): AnswerTurn[] {
  return record.answer
    .split(THREAD_SEPARATOR)
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .map((answer, i) => ({
      id: `${record.id}-${i}`,
      question: i === 0 ? record.question : '',
      answer,
      mode: record.mode,
    }));
}

/** The pins after pinning `question`; the same list when it is empty or already pinned. */
export function withPin(
  pins: readonly PinnedQuestion[],
  pin: PinnedQuestion,
): readonly PinnedQuestion[] {
  const question = pin.question.trim();
  if (!question) return pins;
  const lower = question.toLowerCase();
  if (pins.some((p) => p.question.trim().toLowerCase() === lower)) return pins;
  return [...pins, { ...pin, question }].slice(-MAX_PINNED_QUESTIONS);
}

/** The scroll step of the answer area, or 0 when its content fits. */
export function answerScrollStep(visibleHeight: number, contentHeight: number): number {
  if (contentHeight - visibleHeight <= 2) return 0;
  return Math.min(88, Math.max(56, Math.round(visibleHeight * 0.18)));
}

/** Screenshot text kept with the mirrored records, newest first, so local storage never fills. */
export const MIRRORED_SCREENSHOT_BUDGET = 2_000_000;

/**
 * The records as they are mirrored into persisted storage: all of them, with the screenshots of
 * the newest records up to the budget; older records keep their text only.
 */
export function recordsForStorage(
  records: readonly QaRecord[],
  budget = MIRRORED_SCREENSHOT_BUDGET,
): QaRecord[] {
  let left = budget;
  const kept = [...records].reverse().map((record) => {
    const size = record.screenshots.reduce((n, shot) => n + shot.length, 0);
    if (size <= left) {
      left -= size;
      return record;
    }
    left = 0;
    return { ...record, screenshots: [] };
  });
  return kept.reverse();
}

/** Records as stored by an earlier page of the same session; anything malformed is dropped. */
export function readStoredRecords(value: unknown): QaRecord[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item): QaRecord[] => {
    if (typeof item !== 'object' || item === null) return [];
    const r = item as Record<string, unknown>;
    if (typeof r.id !== 'string' || typeof r.question !== 'string') return [];
    if (typeof r.answer !== 'string' || typeof r.timestamp !== 'string') return [];
    return [
      {
        id: r.id,
        question: r.question,
        answer: r.answer,
        ...(typeof r.mode === 'string' ? { mode: r.mode } : {}),
        screenshots: Array.isArray(r.screenshots) ? capLiveScreenshots(r.screenshots) : [],
        timestamp: r.timestamp,
      },
    ];
  });
}
