/**
 * Documents (résumés and meeting notes) in the `resumes` table, written with the column-set
 * fallbacks that keep older table layouts working. Every operation works on the signed-in user's
 * rows only and raises a readable message when it fails.
 */
import type { BackendClient } from './authClient';
import { firstAcceptedForm, type BackendAnswer } from './columnSets';
import {
  cutText,
  MAX_DOCUMENT_CHARS,
  MAX_PROJECT_CONTEXT_CHARS,
  normalizeDocument,
  type DocType,
  type Row,
  type WorkspaceDocument,
} from './workspaceRecords';

export const DOCUMENT_MESSAGES = {
  notAuthenticated: 'Not authenticated',
  uploadFailed: 'Document upload failed. Please verify the resumes table columns.',
  notFound: 'Document not found',
  notDeleted: 'Document not found or could not be deleted',
} as const;

export interface NewDocument {
  title: string;
  content: string;
  fileType: string;
  fileSize: number;
  docType: DocType;
  projectContext?: string;
}

export interface DocumentChange {
  title: string;
  content: string;
  projectContext?: string;
}

export function createDocumentAccess(client: BackendClient, now: () => number = Date.now) {
  const table = () => client.from('resumes');

  async function userId(): Promise<string> {
    const { data } = await client.auth.getUser();
    if (!data.user) throw new Error(DOCUMENT_MESSAGES.notAuthenticated);
    return data.user.id;
  }

  const asRow = (query: PromiseLike<unknown>) => query as PromiseLike<BackendAnswer<Row>>;

  async function listDocuments(): Promise<WorkspaceDocument[]> {
    const uid = await userId();
    const { data, error } = await table()
      .select('*')
      .eq('user_id', uid)
      .order('created_at', { ascending: false });
    if (error) throw new Error(error.message);
    return (data as Row[]).map((row) => normalizeDocument(row, now)).filter((d) => !d.isArchived);
  }

  async function createDocument(input: NewDocument): Promise<WorkspaceDocument> {
    const uid = await userId();
    const existing = await table().select('id, tags, is_primary').eq('user_id', uid);
    const rows = existing.error ? [] : (existing.data as Row[]);
    const primaryResumeExists = rows.some(
      (row) =>
        row.is_primary === true && !(Array.isArray(row.tags) && row.tags.includes('meeting_notes')),
    );
    const isResume = input.docType !== 'meeting_notes';
    const content = cutText(input.content, MAX_DOCUMENT_CHARS);
    const projectContext = cutText(input.projectContext ?? '', MAX_PROJECT_CONTEXT_CHARS);
    const isPrimary = isResume && !primaryResumeExists;
    const full: Row = {
      user_id: uid,
      title: input.title,
      content,
      file_type: input.fileType,
      file_size: input.fileSize,
      is_primary: isPrimary,
      doc_type: input.docType,
      tags: isResume ? [] : ['meeting_notes'],
    };
    const candidates: Array<Row | null> = [
      projectContext ? { ...full, project_context: projectContext } : null,
      full,
      { user_id: uid, title: input.title, content, is_primary: isPrimary },
      { user_id: uid, title: input.title, resume_text: content, is_primary: isPrimary },
      { user_id: uid, title: input.title, text: content, is_primary: isPrimary },
    ];
    const forms = candidates.filter((form): form is Row => form !== null);
    const created = await firstAcceptedForm(
      forms.map((row) => () => asRow(table().insert(row).select().single())),
    );
    if (!created.ok) throw new Error(created.error?.message || DOCUMENT_MESSAGES.uploadFailed);
    return normalizeDocument(created.data, now);
  }

  async function updateDocument(id: string, change: DocumentChange): Promise<WorkspaceDocument> {
    const uid = await userId();
    const content = cutText(change.content, MAX_DOCUMENT_CHARS);
    const withFile = {
      title: change.title,
      content,
      file_type: 'text/plain',
      file_size: content.length,
    };
    const candidates: Array<Row | null> = [
      change.projectContext !== undefined
        ? {
            ...withFile,
            project_context: cutText(change.projectContext, MAX_PROJECT_CONTEXT_CHARS),
          }
        : null,
      withFile,
      { title: change.title, content },
      { title: change.title, resume_text: content },
      { title: change.title, text: content },
    ];
    const forms = candidates.filter((form): form is Row => form !== null);
    const updated = await firstAcceptedForm(
      forms.map(
        (row) => () =>
          asRow(table().update(row).eq('id', id).eq('user_id', uid).select().maybeSingle()),
      ),
    );
    if (!updated.ok) throw new Error(updated.error?.message || DOCUMENT_MESSAGES.notFound);
    return normalizeDocument(updated.data, now);
  }

  async function deleteDocument(id: string): Promise<true> {
    const uid = await userId();
    const { data, error } = await table().delete().eq('id', id).eq('user_id', uid).select('id');
    if (error) throw new Error(error.message);
    if (!data?.length) throw new Error(DOCUMENT_MESSAGES.notDeleted);
    return true;
  }

  /**
   * The target is marked first and the others cleared after, so a failure part-way never leaves
   * the user without a primary document.
   */
  async function setPrimaryDocument(id: string): Promise<WorkspaceDocument> {
    const uid = await userId();
    const { data, error } = await table()
      .update({ is_primary: true })
      .eq('id', id)
      .eq('user_id', uid)
      .select()
      .maybeSingle();
    if (error) throw new Error(error.message);
    if (!data) throw new Error(DOCUMENT_MESSAGES.notFound);
    const cleared = await table()
      .update({ is_primary: false })
      .eq('user_id', uid)
      .neq('id', id)
      .eq('is_primary', true);
    if (cleared.error) throw new Error(cleared.error.message);
    return normalizeDocument(data as Row, now);
  }

  return { listDocuments, createDocument, updateDocument, deleteDocument, setPrimaryDocument };
}

export type DocumentAccess = ReturnType<typeof createDocumentAccess>;
