/** Who said a piece of the live transcript: the user (microphone) or the other party (system audio). */
export type Speaker = 'user' | 'interviewer';

export const SPEAKERS: readonly Speaker[] = ['user', 'interviewer'];

/** One entry of the live transcript. */
export interface TranscriptEntry {
  id: string;
  /** The recognised words; grows when later pieces of the same speaker are merged in. */
  text: string;
  speaker: Speaker;
  /** Arrival time of the latest merged final on this device, milliseconds since the epoch. */
  timestamp: number;
  /** Whether the text held a "?" when the entry was created. */
  isQuestion: boolean;
  /** The speech service's confidence for the first piece, 0–1. */
  confidence: number;
  keywords: string[];
}

/** The live transcript holds at most this many entries, oldest first. */
export const MAX_TRANSCRIPT_ENTRIES = 2000;
