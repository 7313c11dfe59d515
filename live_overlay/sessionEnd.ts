/**
 * Ending a live session: the records (with an answer still being written), the transcript and
 * the configuration written as one finished session, one save at a time. Only a save that
 * succeeds closes the overlay; a failure keeps everything and shows why.
 */
import type { InterviewConfig, InterviewStore } from '../audio/interviewStore';
import type { TranscriptEntry } from '../common/transcript';
import type { LiveSessionStore, QaRecord } from './liveSession';

export interface FinishedSessionInput {
  /**
   * The same for every attempt to save this session, so that a retry after a partial failure
   * writes only what is missing and never a second session row.
   */
  saveId: string;
  config: Pick<
    InterviewConfig,
    'company' | 'jobRole' | 'interviewType' | 'jobDescription' | 'customInstructions' | 'resume'
  >;
  durationSeconds: number;
  transcript: TranscriptEntry[];
  records: QaRecord[];
}

/** The saved "history_logs" row as the backend returned it. */
export interface SavedHistoryRow {
  id: string;
  created_at?: string;
  company?: string;
  role?: string;
  duration?: number;
  type?: string;
  ai_responses_count?: number;
  custom_instructions?: string | null;
  resume_text?: string | null;
  [column: string]: unknown;
}

export interface ArchivedQaRecord {
  id: string;
  question: string;
  answer: string;
  screenshots: string[];
  timestamp: number;
}

export interface ArchiveEntry {
  id: string;
  _id: string;
  company: string;
  role: string;
  duration: number;
  type: string;
  date: string;
  aiResponsesCount?: number;
  createdAt?: string;
  jobDescription?: string;
  customInstructions?: string | null;
  resumeText?: string | null;
  qaRecords: ArchivedQaRecord[];
}

/** The workspace data layer as the end of a session uses it. */
export interface FinishedSessionWriter {
  /** Writes the session and its records; rejects with the reason when anything was not saved. */
  writeFinishedSession(input: FinishedSessionInput): Promise<SavedHistoryRow>;
  upsertHistory(entry: ArchiveEntry): void;
  /** Reloads the current user (forced). */
  ensureCurrentUser(): void;
}

const isoDate = (time: number) => new Date(time).toISOString().slice(0, 10);

export function buildArchiveEntry(
  row: SavedHistoryRow,
  input: FinishedSessionInput,
  now: number,
): ArchiveEntry {
  const { config } = input;
  const created = row.created_at ? Date.parse(row.created_at) : NaN;
  const jobDescription = config.jobDescription.trim();
  return {
    id: row.id,
    _id: row.id,
    company: row.company ?? (config.company || 'Interview'),
    role: row.role ?? (config.jobRole || 'Session'),
    duration: row.duration ?? input.durationSeconds,
    type: row.type ?? (config.interviewType || 'Technical'),
    date: isoDate(Number.isFinite(created) ? created : now),
    ...(row.ai_responses_count !== undefined ? { aiResponsesCount: row.ai_responses_count } : {}),
    ...(row.created_at ? { createdAt: row.created_at } : {}),
    ...(jobDescription ? { jobDescription: config.jobDescription } : {}),
    customInstructions: row.custom_instructions ?? null,
    resumeText: row.resume_text ?? null,
    qaRecords: input.records.map((r) => ({
      id: r.id,
      question: r.question,
      answer: r.answer,
      screenshots: r.screenshots,
      timestamp: Date.parse(r.timestamp) || now,
    })),
  };
}

export interface SessionEndDependencies {
  session: LiveSessionStore;
  interview: Pick<InterviewStore, 'getState'>;
  writer: () => FinishedSessionWriter;
  clearAllPrefetches(): void;
  closeLiveOverlayWindows(screen: 'history'): Promise<void>;
  now(): number;
  newId(): string;
}

export function createSessionEnd(deps: SessionEndDependencies) {
  const { session } = deps;
  const saveId = deps.newId();
  // The partial answer keeps its id across attempts while the same answer is still pending, so
  // that a retry names the same record.
  let partial: { pending: object; id: string; timestamp: string } | undefined;

  /** The session's records, with the answer still being written added once it has text. */
  function recordsToSave(): QaRecord[] {
    const { qaHistory, pending } = session.getState();
    const live = deps.interview.getState().session;
    const text = live.currentSuggestion.trim();
    if (!pending || !text) return [...qaHistory];
    if (partial?.pending !== pending) {
      partial = { pending, id: deps.newId(), timestamp: new Date(deps.now()).toISOString() };
    }
    return [
      ...qaHistory,
      {
        id: partial.id,
        question: pending.question,
        answer: text,
        ...(live.currentSuggestionMode ? { mode: live.currentSuggestionMode } : {}),
        screenshots: pending.screenshots,
        timestamp: partial.timestamp,
      },
    ];
  }

  function openEndDialog(): void {
    if (session.getState().saving) return;
    session.setState({ endDialogOpen: true });
  }

  function closeEndDialog(): void {
    if (session.getState().saving) return;
    session.setState({ endDialogOpen: false });
  }

  /** "Save & end": true when the session was saved and the overlay is closing. */
  async function saveAndEnd(): Promise<boolean> {
    if (session.getState().saving) return false;
    session.setState({ saving: true, saveError: null });
    const interview = deps.interview.getState();
    const input: FinishedSessionInput = {
      saveId,
      config: interview.config,
      durationSeconds: session.getState().elapsedSeconds,
      transcript: interview.session.transcript,
      records: recordsToSave(),
    };
    try {
      const writer = deps.writer();
      const row = await writer.writeFinishedSession(input);
      writer.upsertHistory(buildArchiveEntry(row, input, deps.now()));
      writer.ensureCurrentUser();
    } catch (error) {
      console.error('Failed to save history:', error);
      const message = error instanceof Error ? error.message : '';
      session.setState({ saving: false, saveError: message || 'Failed to save session.' });
      return false;
    }
    session.setState({ saving: false, endDialogOpen: false });
    deps.interview.getState().resetSession();
    deps.clearAllPrefetches();
    await deps.closeLiveOverlayWindows('history');
    return true;
  }

  return { openEndDialog, closeEndDialog, saveAndEnd, recordsToSave };
}

export type SessionEnd = ReturnType<typeof createSessionEnd>;
