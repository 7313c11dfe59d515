// The documents library's rules: type labels, filtering, default titles, card previews and the
// figures above the list.
import type { DocType, WorkspaceDocument } from '../../account/workspaceRecords';
import { documentDateLabel, wordCount } from '../documentText';

export const DOC_TYPE_LABELS: Record<DocType, string> = {
  resume: 'Resume',
  meeting_notes: 'Meeting note',
};

export type TypeFilter = DocType | 'all';

/** What the résumé file chooser offers. */
export const RESUME_FILE_ACCEPT = [
  '.pdf',
  '.docx',
  'application/pdf',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
].join(',');

/** Documents of the chosen type whose title or content holds the search text. */
export function filterDocuments(
  documents: readonly WorkspaceDocument[],
  search: string,
  type: TypeFilter,
): WorkspaceDocument[] {
  const needle = search.trim().toLowerCase();
  return documents.filter(
    (document) =>
      (type === 'all' || document.docType === type) &&
      (!needle ||
        document.title.toLowerCase().includes(needle) ||
        document.content.toLowerCase().includes(needle)),
  );
}

/** "Resume / Jan 5, 2026": the type and today's date. */
export function defaultDocumentTitle(type: DocType, now: Date): string {
  return `${DOC_TYPE_LABELS[type]} / ${documentDateLabel(now.toISOString())}`;
}

/** The card's preview: the content on one line, whitespace runs collapsed. */
export function documentPreview(content: string): string {
  return content.trim().replace(/\s+/g, ' ');
}

export function libraryFigures(documents: readonly WorkspaceDocument[]) {
  const resumes = documents.filter((d) => d.docType === 'resume');
  return {
    resumes: resumes.length,
    notes: documents.length - resumes.length,
    primary: resumes.find((d) => d.isPrimary) ?? null,
    words: documents.reduce((sum, d) => sum + wordCount(d.content), 0),
  };
}

export const formatCount = (n: number) => n.toLocaleString('en-US');

/** A failure's own message, else the given text. */
export const errorText = (error: unknown, fallback: string) =>
  (error instanceof Error && error.message) || fallback;
