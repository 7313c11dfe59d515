/**
 * The workspace's records and how backend rows, product-API responses and pushed changes become
 * them. One builder per kind, shared by list loads and the change feed, so a row reads the same
 * whichever way it arrived.
 */
import type { AuthUser } from './authClient';

export type Row = Record<string, unknown>;

export interface CurrentUser {
  id: string;
  email: string;
  avatarUrl?: string;
  role?: string;
  location?: string;
  bio?: string;
  username: string;
  source: 'supabase';
  accountRole: 'admin' | 'user';
  name: string;
  firstName: string;
}

export interface Meeting {
  _id: string;
  id: string;
  company: string;
  createdAt?: string;
  notes?: string;
  customInstructions?: string;
  resumeId?: string;
  resumeText?: string;
  projectContext?: string;
  isAssistant: boolean;
}

export interface StoredQaRecord {
  id: string;
  question: string;
  answer: string;
  sortOrder?: number;
  createdAt?: string;
  timestamp?: number;
  screenshots: string[];
}

export interface TranscriptRow {
  id?: unknown;
  role?: unknown;
  text?: unknown;
  timestamp?: unknown;
}

export interface HistoryEntry {
  _id: string;
  id: string;
  company: string;
  createdAt?: string;
  meetingId?: string;
  customInstructions?: string;
  resumeText?: string;
  transcript?: TranscriptRow[];
  qaRecords?: StoredQaRecord[];
  duration: number;
  aiResponsesCount?: number;
  historyDetailLoaded?: boolean;
  role?: string;
  date?: string;
  type?: string;
  jobDescription?: string;
}

export type DocType = 'resume' | 'meeting_notes';

export interface WorkspaceDocument {
  id: string;
  title: string;
  content: string;
  fileType: string;
  fileSize: number;
  isPrimary: boolean;
  isArchived: boolean;
  createdAt: string;
  docType: DocType;
  tags: string[];
  projectContext: string;
  previewDataUrl?: string;
}

/** Document text and project dossiers are cut to these lengths before they are sent. */
export const MAX_DOCUMENT_CHARS = 50_000;
export const MAX_PROJECT_CONTEXT_CHARS = 16_000;

/** The first `max` characters, never ending inside a surrogate pair. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const cut = text.slice(0, max);
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

const text = (value: unknown): string | undefined =>
  typeof value === 'string' ? value : undefined;
const nonEmpty = (value: unknown): string | undefined => text(value) || undefined;
const finiteNumber = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;

/** An assistant or session's key: `_id`, else `id`, else the empty text. */
export function keyOf(record: { _id?: unknown; id?: unknown }): string {
  return text(record._id) || text(record.id) || '';
}

/** The snake-case column, else the camel-case field of the same meaning; only text counts. */
function field(row: Row, snake: string, camel: string): string | undefined {
  return text(row[snake]) ?? text(row[camel]);
}

export function normalizeMeeting(row: Row): Meeting {
  const key = text(row.id) ?? text(row._id) ?? '';
  return {
    _id: key,
    id: key,
    company: text(row.company) ?? '',
    createdAt: field(row, 'created_at', 'createdAt'),
    notes: text(row.notes) ?? field(row, 'custom_instructions', 'customInstructions'),
    customInstructions: field(row, 'custom_instructions', 'customInstructions'),
    resumeId: field(row, 'resume_id', 'resumeId'),
    resumeText: field(row, 'resume_text', 'resumeText'),
    projectContext: field(row, 'project_context', 'projectContext'),
    isAssistant: (row.is_assistant ?? row.isAssistant) === true,
  };
}

function transcriptSpanSeconds(transcript: TranscriptRow[]): number | undefined {
  if (transcript.length < 2) return undefined;
  const stamps = transcript
    .map((entry) => finiteNumber(entry?.timestamp))
    .filter((t): t is number => t !== undefined && t > 0);
  if (stamps.length === 0) return undefined;
  const span = Math.max(...stamps) - Math.min(...stamps);
  const first = finiteNumber(transcript[0]?.timestamp) ?? 0;
  return first > 1e12 ? Math.floor(span / 1000) : span;
}

function embeddedCount(questions: unknown): number | undefined {
  const holder = Array.isArray(questions) ? questions[0] : questions;
  const count = finiteNumber((holder as { count?: unknown } | null | undefined)?.count);
  return count !== undefined && count > 0 ? count : undefined;
}

function normalizeQa(row: Row): StoredQaRecord {
  return {
    id: text(row.id) ?? '',
    question: text(row.question) ?? '',
    answer: text(row.answer) ?? '',
    sortOrder: finiteNumber(row.sort_order ?? row.sortOrder),
    createdAt: field(row, 'created_at', 'createdAt'),
    timestamp: finiteNumber(row.timestamp),
    screenshots: Array.isArray(row.screenshots)
      ? row.screenshots.filter((s): s is string => typeof s === 'string')
      : [],
  };
}

export function normalizeHistory(row: Row): HistoryEntry {
  const key = text(row.id) ?? text(row._id) ?? '';
  const transcript = Array.isArray(row.transcript)
    ? (row.transcript as TranscriptRow[])
    : undefined;
  const qaRecords = Array.isArray(row.qaRecords)
    ? (row.qaRecords as Row[]).map(normalizeQa)
    : undefined;
  const ownDuration = finiteNumber(row.duration);
  const analytics = Array.isArray(row.session_analytics)
    ? finiteNumber((row.session_analytics[0] as Row | undefined)?.total_speaking_time_seconds)
    : undefined;
  const ownCount = finiteNumber(row.ai_responses_count);
  const entry: HistoryEntry = {
    _id: key,
    id: key,
    company: text(row.company) ?? '',
    createdAt: field(row, 'created_at', 'createdAt'),
    meetingId: field(row, 'meeting_id', 'meetingId'),
    customInstructions: field(row, 'custom_instructions', 'customInstructions'),
    resumeText: field(row, 'resume_text', 'resumeText'),
    transcript,
    duration:
      (ownDuration ? ownDuration : undefined) ??
      analytics ??
      (transcript && transcriptSpanSeconds(transcript)) ??
      0,
    aiResponsesCount:
      (ownCount ? ownCount : undefined) ??
      embeddedCount(row.questions) ??
      qaRecords?.length ??
      finiteNumber(row.aiResponsesCount),
    role: text(row.role),
    date: text(row.date),
    type: text(row.type),
    jobDescription: field(row, 'job_description', 'jobDescription'),
  };
  if (qaRecords) entry.qaRecords = qaRecords;
  if (row.historyDetailLoaded === true) entry.historyDetailLoaded = true;
  return entry;
}

/** The question rows of a session detail as stored records. */
export const normalizeQaRows = (rows: Row[]): StoredQaRecord[] => rows.map(normalizeQa);

/**
 * A `resumes` row as a document, for list loads and pushed changes alike. Archived rows come back
 * with `isArchived` set; callers drop them.
 */
export function normalizeDocument(row: Row, now: () => number = Date.now): WorkspaceDocument {
  const tags = Array.isArray(row.tags)
    ? row.tags.filter((t): t is string => typeof t === 'string')
    : [];
  const doc: WorkspaceDocument = {
    id: String(row.id ?? ''),
    title: nonEmpty(row.title) ?? nonEmpty(row.name) ?? 'Untitled document',
    content: nonEmpty(row.content) ?? nonEmpty(row.resume_text) ?? nonEmpty(row.text) ?? '',
    fileType: nonEmpty(row.file_type) ?? nonEmpty(row.mime_type) ?? 'text/plain',
    fileSize: Number(finiteNumber(row.file_size) ?? finiteNumber(row.size) ?? 0),
    isPrimary: row.is_primary === true,
    isArchived: row.is_archived === true,
    createdAt: nonEmpty(row.created_at) ?? new Date(now()).toISOString(),
    docType:
      row.doc_type === 'meeting_notes' || tags.includes('meeting_notes')
        ? 'meeting_notes'
        : 'resume',
    tags,
    projectContext: nonEmpty(row.project_context) ?? '',
  };
  const preview = nonEmpty(row.file_url);
  if (preview) doc.previewDataUrl = preview;
  return doc;
}

function emailLocalPart(email: string): string {
  const at = email.indexOf('@');
  return at < 0 ? email : email.slice(0, at);
}

/** The current user from the signed-in account and its `profiles` row (null when none). */
export function buildCurrentUser(user: AuthUser, profile: Row | null): CurrentUser {
  const meta = (user.user_metadata ?? {}) as Row;
  const email = user.email ?? '';
  const p = profile ?? {};
  const chosen = nonEmpty(p.full_name) ?? nonEmpty(meta.full_name) ?? nonEmpty(meta.name) ?? email;
  const name = chosen.trim() || emailLocalPart(email).trim() || 'Operator';
  const record: CurrentUser = {
    id: user.id,
    email,
    username:
      nonEmpty(p.username) ??
      nonEmpty(meta.user_name) ??
      nonEmpty(meta.preferred_username) ??
      emailLocalPart(email),
    source: 'supabase',
    accountRole: p.account_role === 'admin' ? 'admin' : 'user',
    name,
    firstName: name.split(' ')[0] || 'Operator',
  };
  const optional = {
    role: nonEmpty(p.role) ?? nonEmpty(meta.role),
    bio: nonEmpty(p.bio) ?? nonEmpty(meta.bio),
    location: nonEmpty(meta.location),
    avatarUrl: nonEmpty(meta.avatar_url),
  };
  for (const [k, v] of Object.entries(optional))
    if (v !== undefined) Object.assign(record, { [k]: v });
  return record;
}

/** Newest first by `createdAt` compared as text; records without one come last. */
export function newestFirst<T extends { createdAt?: string }>(list: T[]): T[] {
  return [...list].sort((a, b) => {
    if (!a.createdAt) return b.createdAt ? 1 : 0;
    if (!b.createdAt) return -1;
    return a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0;
  });
}
