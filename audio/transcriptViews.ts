/**
 * Transcript text functions: the word comparison behind the duplicate and merge rules, and the
 * views derived from the live transcript (the current interviewer question and visible rows).
 */
import { liveRuntime } from '../common/liveRuntime';
import type { Speaker, TranscriptEntry } from '../common/transcript';

/** Every run of whitespace replaced by one space, trimmed. */
export function compactTranscriptText(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** Lower case, only letters, digits and whitespace (any script), whitespace runs collapsed. */
export function normalizeTranscriptText(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** A piece of at most this many words repeats a text only when it is the whole text. */
export const SHORT_PIECE_MAX_WORDS = 2;

/**
 * Whether `piece` only repeats `text`, comparing whole words once both are normalised: the same
 * words, or a run of at least three consecutive words of `text`. A short piece must equal the
 * text, since "no" after "I don't know" or "How?" after "Tell me how you scaled it" says
 * something new.
 */
export function repeatsTranscriptText(text: string, piece: string): boolean {
  const words = normalizeTranscriptText(text);
  const pieceWords = normalizeTranscriptText(piece);
  if (!words || !pieceWords) return false;
  if (words === pieceWords) return true;
  return (
    pieceWords.split(' ').length > SHORT_PIECE_MAX_WORDS && ` ${words} `.includes(` ${pieceWords} `)
  );
}

const INTERVIEWER_TAG = /^\[(?:them|interviewer)\]:\s*([\s\S]+)$/i;

/** The text after a leading "[Them]:" or "[Interviewer]:" tag, or the empty text. */
export function extractInterviewerInterim(text: string): string {
  const match = INTERVIEWER_TAG.exec(text.trim());
  return match ? (match[1] ?? '').trim() : '';
}

export interface CurrentQuestionInput {
  interviewerEntries: readonly (string | Pick<TranscriptEntry, 'text'>)[];
  interviewerInterim?: string;
  fallback?: string;
}

/**
 * The interviewer's current question: the given texts with the interim text merged in (an
 * interim that extends the last text replaces it, one already contained in it is dropped),
 * without case-insensitive repeats.
 */
export function buildCurrentInterviewerQuestion({
  interviewerEntries,
  interviewerInterim = '',
  fallback = '',
}: CurrentQuestionInput): string {
  const texts = interviewerEntries
    .map((entry) => compactTranscriptText(typeof entry === 'string' ? entry : entry.text))
    .filter((text) => text !== '');

  const interim = compactTranscriptText(interviewerInterim);
  if (interim) {
    const last = texts[texts.length - 1];
    if (last === undefined) {
      texts.push(interim);
    } else {
      const interimLower = interim.toLowerCase();
      const lastLower = last.toLowerCase();
      if (interimLower.includes(lastLower) && interim.length > last.length) {
        texts[texts.length - 1] = interim;
      } else if (!lastLower.includes(interimLower)) {
        texts.push(interim);
      }
    }
  }

  const deduplicated = texts.filter(
    (text, i) => i === 0 || text.toLowerCase() !== texts[i - 1]!.toLowerCase(),
  );
  const joined = deduplicated.join(' ').trim();
  return joined || fallback.trim();
}

export interface LiveTranscriptRow {
  id: string;
  text: string;
  speaker: Speaker;
  label: string;
  time: number;
  interim: boolean;
}

export interface VisibleTranscriptInput {
  transcript: readonly TranscriptEntry[];
  interimTranscript: Partial<Record<Speaker, string>>;
  maxRows?: number;
}

function labelOf(speaker: Speaker): string {
  return speaker === 'user' ? 'You' : 'Interviewer';
}

/** The newest `maxRows` rows of the transcript, interim text of each speaker last. */
export function buildVisibleLiveTranscript({
  transcript,
  interimTranscript,
  maxRows = 10,
}: VisibleTranscriptInput): LiveTranscriptRow[] {
  if (maxRows <= 0) return [];
  const rows: LiveTranscriptRow[] = transcript
    .filter((entry) => entry.speaker === 'user' || entry.speaker === 'interviewer')
    .slice(-maxRows)
    .map((entry) => ({
      id: entry.id,
      text: compactTranscriptText(entry.text),
      speaker: entry.speaker,
      label: labelOf(entry.speaker),
      time: entry.timestamp,
      interim: false,
    }));
  const now = liveRuntime.now();
  for (const [speaker, text] of Object.entries(interimTranscript) as [Speaker, string][]) {
    if (!text || !text.trim()) continue;
    rows.push({
      id: `interim-${speaker}`,
      text: text.trim(),
      speaker,
      label: labelOf(speaker),
      time: now,
      interim: true,
    });
  }
  return rows.slice(-maxRows);
}
