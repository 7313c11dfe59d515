// The backend's tables as the system knows them: columns, types, ownership and the two column
// layouts (newer and older) that the interface's write fallbacks must cope with.
export type ColType = 'uuid' | 'text' | 'bool' | 'int' | 'number' | 'json' | 'timestamptz';

export type Owner =
  | { kind: 'column'; column: string } // rows belong to the user named in this column
  | { kind: 'parent'; column: string; parent: string }; // rows belong to the owner of the parent row

export interface TableDef {
  name: string;
  columns: Record<string, ColType>;
  owner: Owner;
  /** Columns required on insert (besides the owner column, which defaults to the caller). */
  required: string[];
  /** Named layouts: columns hidden from the API under each layout. "newer" hides nothing new. */
  layouts: Record<string, string[]>;
  defaultLayout: string;
  /** Column sets an upsert may name as its conflict target; the primary key when absent. */
  uniqueKeys?: string[][];
  /** Embedded relations reachable with select=alias:table(...) */
  children?: Record<string, { table: string; column: string }>;
}

const OLD_RESUME_COLUMNS = ['name', 'resume_text', 'text', 'mime_type', 'size'];

export const TABLES: Record<string, TableDef> = {
  profiles: {
    name: 'profiles',
    columns: {
      id: 'uuid',
      full_name: 'text',
      username: 'text',
      bio: 'text',
      role: 'text',
      account_role: 'text',
      created_at: 'timestamptz',
      updated_at: 'timestamptz',
    },
    owner: { kind: 'column', column: 'id' },
    required: [],
    layouts: { newer: [] },
    defaultLayout: 'newer',
  },
  meetings: {
    name: 'meetings',
    columns: {
      id: 'uuid',
      user_id: 'uuid',
      company: 'text',
      custom_instructions: 'text',
      notes: 'text',
      resume_id: 'uuid',
      resume_text: 'text',
      project_context: 'text',
      is_assistant: 'bool',
      created_at: 'timestamptz',
    },
    owner: { kind: 'column', column: 'user_id' },
    required: [],
    layouts: { newer: [] },
    defaultLayout: 'newer',
  },
  history_logs: {
    name: 'history_logs',
    columns: {
      id: 'uuid',
      user_id: 'uuid',
      company: 'text',
      role: 'text',
      duration: 'int',
      ai_responses_count: 'int',
      transcript: 'json',
      type: 'text',
      job_description: 'text',
      custom_instructions: 'text',
      resume_text: 'text',
      date: 'text',
      created_at: 'timestamptz',
      meeting_id: 'uuid',
      session_analytics: 'json',
    },
    owner: { kind: 'column', column: 'user_id' },
    required: [],
    layouts: {
      newer: [],
      // before résumés were kept with sessions
      older: ['resume_text'],
      // the first generation: no transcript or answer count either
      oldest: [
        'resume_text',
        'custom_instructions',
        'transcript',
        'ai_responses_count',
        'job_description',
        'session_analytics',
      ],
    },
    defaultLayout: 'newer',
    children: { session_qna: { table: 'session_qna', column: 'history_log_id' } },
  },
  session_qna: {
    name: 'session_qna',
    columns: {
      id: 'uuid',
      history_log_id: 'uuid',
      question: 'text',
      answer: 'text',
      screenshots: 'json',
      sort_order: 'int',
      created_at: 'timestamptz',
      timestamp: 'number',
    },
    owner: { kind: 'parent', column: 'history_log_id', parent: 'history_logs' },
    required: ['history_log_id'],
    layouts: { newer: [] },
    defaultLayout: 'newer',
  },
  resumes: {
    name: 'resumes',
    columns: {
      id: 'uuid',
      user_id: 'uuid',
      title: 'text',
      name: 'text',
      content: 'text',
      resume_text: 'text',
      text: 'text',
      file_type: 'text',
      mime_type: 'text',
      file_size: 'int',
      size: 'int',
      is_primary: 'bool',
      is_archived: 'bool',
      doc_type: 'text',
      tags: 'json',
      project_context: 'text',
      file_url: 'text',
      created_at: 'timestamptz',
    },
    owner: { kind: 'column', column: 'user_id' },
    required: [],
    layouts: {
      newer: OLD_RESUME_COLUMNS,
      // title and content only: no document types, tags, file facts or dossier
      older: [
        ...OLD_RESUME_COLUMNS,
        'doc_type',
        'tags',
        'file_type',
        'file_size',
        'project_context',
        'file_url',
      ],
      // the first generation kept the text under resume_text
      oldest: [
        'name',
        'text',
        'mime_type',
        'size',
        'content',
        'doc_type',
        'tags',
        'file_type',
        'file_size',
        'project_context',
        'file_url',
      ],
    },
    defaultLayout: 'newer',
  },
};

/** Column defaults applied on insert when the column is visible and not given. */
export const DEFAULTS: Record<string, Record<string, () => unknown>> = {
  meetings: { is_assistant: () => false },
  history_logs: { duration: () => 0, ai_responses_count: () => 0, transcript: () => [] },
  session_qna: { screenshots: () => [], sort_order: () => 0 },
  resumes: { is_primary: () => false, is_archived: () => false, tags: () => [] },
  profiles: { account_role: () => 'user', updated_at: () => new Date().toISOString() },
};
