// Document text rules: which files can be read, how extracted text is cleaned, and how much of
// it is kept.

/** Files of this many bytes or more are refused. */
export const MAX_RESUME_FILE_SIZE_BYTES = 10485760;
/** The longest document text stored; the rest is cut off and the user is told. */
export const MAX_DOCUMENT_TEXT_CHARS = 50000;

export const RESUME_TOO_LARGE_MESSAGE = 'Resume files must be smaller than 10 MB.';
export const UNSUPPORTED_RESUME_MESSAGE = 'Upload a PDF or DOCX resume.';
export const EMPTY_PDF_MESSAGE =
  'No readable text was found. Scanned-image PDFs are not supported yet.';
export const EMPTY_DOCX_MESSAGE = 'No readable text was found in this DOCX file.';

export type ResumeFileKind = 'pdf' | 'docx';

/** The text after the last "." of the name, lower-cased; empty when there is none. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function resumeFileKind(file: { name: string }): ResumeFileKind | null {
  const extension = fileExtension(file.name);
  return extension === 'pdf' || extension === 'docx' ? extension : null;
}

export function isSupportedResumeFile(file: { name: string }): boolean {
  return resumeFileKind(file) !== null;
}

/** Why a file cannot be extracted, before reading it; null when it can. */
export function resumeFileProblem(file: { name: string; size: number }): string | null {
  if (file.size >= MAX_RESUME_FILE_SIZE_BYTES) return RESUME_TOO_LARGE_MESSAGE;
  if (!isSupportedResumeFile(file)) return UNSUPPORTED_RESUME_MESSAGE;
  return null;
}

/** A document title from a file name: the name without a final ".pdf" or ".docx". */
export function titleFromFileName(name: string): string {
  return name.replace(/\.(pdf|docx)$/i, '');
}

export interface PdfTextItem {
  str: string;
  hasEOL: boolean;
}

/** Pages of text items in reading order → one text, pages separated by a blank line. */
export function joinPdfPages(pages: readonly (readonly PdfTextItem[])[]): string {
  return pages
    .map((items) => items.map((item) => item.str + (item.hasEOL ? '\n' : ' ')).join(''))
    .join('\n\n');
}

/** Horizontal whitespace: any whitespace except carriage return and line feed. */
const H = '[^\\S\\r\\n]';

/** Cleans extracted text: no NULs, no spaces at line ends or starts, single spaces, at most
 * one blank line in a row, trimmed. */
export function normaliseExtractedText(text: string): string {
  return text
    .replace(/\0/g, '')
    .replace(new RegExp(`${H}+\\n`, 'g'), '\n')
    .replace(new RegExp(`\\n${H}+`, 'g'), '\n')
    .replace(new RegExp(`${H}{2,}`, 'g'), ' ')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** The text as stored, and whether it had to be cut to fit. */
export function capDocumentText(text: string): { text: string; cut: boolean } {
  if (text.length <= MAX_DOCUMENT_TEXT_CHARS) return { text, cut: false };
  return { text: text.slice(0, MAX_DOCUMENT_TEXT_CHARS), cut: true };
}

export function documentCutMessage(originalLength: number): string {
  return `Only the first ${MAX_DOCUMENT_TEXT_CHARS.toLocaleString('en-US')} of ${originalLength.toLocaleString('en-US')} characters were kept.`;
}

/** Whitespace-separated words of the trimmed text. */
export function wordCount(text: string): number {
  const trimmed = text.trim();
  return trimmed ? trimmed.split(/\s+/).length : 0;
}

/** "Jan 5, 2026" in US English; "Recent" when missing or invalid. */
export function documentDateLabel(createdAt: string | null | undefined): string {
  const date = createdAt ? new Date(createdAt) : null;
  if (!date || Number.isNaN(date.getTime())) return 'Recent';
  return date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}
