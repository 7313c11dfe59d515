/**
 * A session and its stored questions as the report reads them. Kept apart from the report's
 * writer so that screens use them without loading the PDF library.
 */
import type { ArchivedQaRecord, ArchivedSession } from '../sessionFigures';

export interface ReportRecord extends ArchivedQaRecord {
  question?: string | null;
  answer?: string | null;
  aiAnswer?: string | null;
  ai_answer?: string | null;
}

export interface ReportSession extends ArchivedSession {
  qaRecords?: readonly ReportRecord[] | null;
}

/** The answer text of a stored record, whichever field it came in. */
export function recordAnswer(record: ReportRecord): string {
  return record.answer || record.aiAnswer || record.ai_answer || '';
}
