// A chosen résumé file → its normalised text, read entirely on this machine. The format readers
// are passed in, so tests and benchmarks can run the same steps with their own engine set-up.
import {
  EMPTY_DOCX_MESSAGE,
  EMPTY_PDF_MESSAGE,
  joinPdfPages,
  normaliseExtractedText,
  resumeFileKind,
  resumeFileProblem,
} from '../documentText';
import type { PdfTextItem } from '../documentText';

export const EXTRACTION_FAILED_MESSAGE = 'Could not extract resume text';

export interface ResumeReaders {
  readPdfPages(bytes: Uint8Array): Promise<PdfTextItem[][]>;
  readDocxText(bytes: Uint8Array): Promise<string>;
}

export type ExtractionResult = { ok: true; text: string } | { ok: false; error: string };

export interface ResumeFile {
  name: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export async function extractResumeText(
  file: ResumeFile,
  readers: ResumeReaders,
): Promise<ExtractionResult> {
  const problem = resumeFileProblem(file);
  const kind = resumeFileKind(file);
  if (problem || !kind) return { ok: false, error: problem ?? EXTRACTION_FAILED_MESSAGE };
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const raw =
      kind === 'pdf'
        ? joinPdfPages(await readers.readPdfPages(bytes))
        : await readers.readDocxText(bytes);
    const text = normaliseExtractedText(raw);
    if (!text) return { ok: false, error: kind === 'pdf' ? EMPTY_PDF_MESSAGE : EMPTY_DOCX_MESSAGE };
    return { ok: true, text };
  } catch (error) {
    const message = error instanceof Error ? error.message.trim() : '';
    return { ok: false, error: message || EXTRACTION_FAILED_MESSAGE };
  }
}
