/**
 * Writing a finished live session: its `history_logs` row in the first column set the table
 * accepts, then one `session_qna` row per answered question. A save reports success only when
 * both parts are written. A failed save hands back its progress, so that trying again writes only
 * what is missing and never a second session row.
 */
import type { BackendClient } from './authClient';
import { errorMessage, firstAcceptedForm, type BackendAnswer } from './columnSets';
import { normalizeHistory, normalizeQaRows, type HistoryEntry, type Row } from './workspaceRecords';

export interface FinishedSessionInput {
  config: {
    company?: string;
    jobRole?: string;
    interviewType?: string;
    jobDescription?: string;
    customInstructions?: string;
    resume?: string;
  };
  /** Live time in whole seconds. */
  durationSeconds: number;
  transcript: ReadonlyArray<{ id: string; speaker: string; text: string }>;
  records: ReadonlyArray<{ question?: string; answer?: string; screenshots?: string[] }>;
}

/** What a failed save already wrote. */
export interface SessionSaveProgress {
  historyRow: Row | null;
}

export type SessionSaveResult =
  { ok: true; session: HistoryEntry } | { ok: false; error: string; progress: SessionSaveProgress };

export const EMPTY_TRANSCRIPT_ROW = {
  id: 'empty',
  role: 'system',
  text: 'No transcript captured.',
};
export const QNA_FAILURE_LOG = '[overlay] Failed to save session_qna:';

const today = (now: number) => new Date(now).toISOString().slice(0, 10);

function historyForms(userId: string, input: FinishedSessionInput, now: number): Row[] {
  const { config } = input;
  const transcript = input.transcript.length
    ? input.transcript.map((entry) => ({ id: entry.id, role: entry.speaker, text: entry.text }))
    : [EMPTY_TRANSCRIPT_ROW];
  const base: Row = {
    user_id: userId,
    company: config.company || 'Interview',
    role: config.jobRole || 'Session',
    duration: input.durationSeconds,
    ai_responses_count: input.records.length,
    transcript,
    type: config.interviewType || 'Technical',
    ...(config.jobDescription ? { job_description: config.jobDescription } : {}),
  };
  const instructions = config.customInstructions
    ? { custom_instructions: config.customInstructions }
    : {};
  const resume = config.resume ? { resume_text: config.resume } : {};
  return [
    { ...base, ...instructions, ...resume },
    { ...base, date: today(now), ...instructions, ...resume },
    { ...base, ...instructions },
    base,
    {
      user_id: userId,
      company: base.company,
      role: base.role,
      duration: base.duration,
      type: base.type,
    },
  ];
}

/** The question rows to write: trimmed, numbered by position among all records, empty ones left out. */
export function qnaRows(historyLogId: string, records: FinishedSessionInput['records']): Row[] {
  return records.flatMap((record, index) => {
    const question = (record.question ?? '').trim();
    const answer = (record.answer ?? '').trim();
    if (!question || !answer) return [];
    return [
      {
        history_log_id: historyLogId,
        question,
        answer,
        screenshots: Array.isArray(record.screenshots) ? record.screenshots : [],
        sort_order: index,
      },
    ];
  });
}

export async function saveFinishedSession(
  client: BackendClient,
  input: FinishedSessionInput,
  progress: SessionSaveProgress = { historyRow: null },
  now: () => number = Date.now,
): Promise<SessionSaveResult> {
  const fail = (error: string, historyRow: Row | null): SessionSaveResult => ({
    ok: false,
    error,
    progress: { historyRow },
  });

  let historyRow = progress.historyRow;
  if (!historyRow) {
    const { data, error } = await client.auth.getUser();
    if (error) return fail(error.message, null);
    if (!data.user) return fail('Not authenticated', null);
    const userId = data.user.id;
    const saved = await firstAcceptedForm(
      historyForms(userId, input, now()).map(
        (row) => () =>
          client.from('history_logs').insert(row).select().single() as PromiseLike<
            BackendAnswer<Row>
          >,
      ),
    );
    if (!saved.ok) return fail(saved.error?.message || 'Failed to save history.', null);
    historyRow = saved.data;
  }

  const historyLogId = String(historyRow.id);
  const wanted = qnaRows(historyLogId, input.records);
  let written: Row[] = [];
  if (wanted.length) {
    try {
      // Rows an earlier attempt wrote (perhaps without hearing back) are kept, not written again.
      const present = await client
        .from('session_qna')
        .select('*')
        .eq('history_log_id', historyLogId)
        .order('sort_order', { ascending: true });
      if (present.error) throw present.error;
      const have = new Set((present.data as Row[]).map((row) => row.sort_order));
      const missing = wanted.filter((row) => !have.has(row.sort_order));
      written = present.data as Row[];
      if (missing.length) {
        const inserted = await client.from('session_qna').insert(missing).select();
        if (inserted.error) throw inserted.error;
        written = [...written, ...(inserted.data as Row[])];
      }
    } catch (error) {
      console.error(QNA_FAILURE_LOG, errorMessage(error));
      return fail(`The answers of this session were not saved: ${errorMessage(error)}`, historyRow);
    }
  }

  const session = normalizeHistory(historyRow);
  session.role = typeof historyRow.role === 'string' ? historyRow.role : input.config.jobRole;
  session.type = typeof historyRow.type === 'string' ? historyRow.type : input.config.interviewType;
  session.date = typeof historyRow.date === 'string' ? historyRow.date : today(now());
  if (input.config.jobDescription) session.jobDescription = input.config.jobDescription;
  session.qaRecords = normalizeQaRows(written).sort(
    (a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0),
  );
  session.aiResponsesCount = input.records.length || session.aiResponsesCount;
  session.historyDetailLoaded = true;
  return { ok: true, session };
}
