/**
 * The end of a live session's writer over the workspace data layer: one save function and the
 * page's workspace store.
 */
import type { SessionSaveProgress, SessionSaveResult } from '../account/sessionSave';
import type { HistoryEntry } from '../account/workspaceRecords';
import type { WorkspaceState } from '../account/workspaceStore';
import type { FinishedSessionInput, FinishedSessionWriter, SavedHistoryRow } from './sessionEnd';

/** The saved session in the row form the end of a session reads. */
function savedRow(session: HistoryEntry): SavedHistoryRow {
  return {
    id: session.id,
    created_at: session.createdAt,
    company: session.company,
    role: session.role,
    duration: session.duration,
    type: session.type,
    ai_responses_count: session.aiResponsesCount,
    custom_instructions: session.customInstructions ?? null,
    resume_text: session.resumeText ?? null,
  };
}

export type SaveSession = (
  input: FinishedSessionInput,
  progress: SessionSaveProgress | undefined,
) => Promise<SessionSaveResult>;

/**
 * Finished sessions written through `save`. A save that failed part-way keeps its progress under
 * its save id, so that the retry writes only what is missing and never a second session row.
 */
export function createSessionWriter({
  save,
  workspace,
}: {
  save: SaveSession;
  workspace: () => Pick<WorkspaceState, 'upsertHistory' | 'ensureCurrentUser'>;
}): FinishedSessionWriter {
  const progressBySave = new Map<string, SessionSaveProgress>();
  return {
    async writeFinishedSession(input) {
      const result = await save(input, progressBySave.get(input.saveId));
      if (!result.ok) {
        progressBySave.set(input.saveId, result.progress);
        throw new Error(result.error);
      }
      progressBySave.delete(input.saveId);
      return savedRow(result.session);
    },
    upsertHistory: (entry) => workspace().upsertHistory({ ...entry }),
    ensureCurrentUser: () => void workspace().ensureCurrentUser(true),
  };
}
