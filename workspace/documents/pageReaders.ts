// The readers the page extracts with: the bundled PDF engine and the Word reader.
import { readDocxText } from './docxText';
import { openPdf } from './pdfEngine';
import { readPdfPages } from './pdfText';
import type { ResumeReaders } from './resumeExtraction';

export const pageReaders: ResumeReaders = {
  readPdfPages: (bytes) => readPdfPages(bytes, openPdf),
  readDocxText,
};
