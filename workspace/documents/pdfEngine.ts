// The PDF engine as the page uses it: the build for older engines, with its worker bundled into
// the application (the page's policy runs no outside script).
import { getDocument, GlobalWorkerOptions } from 'pdfjs-dist/legacy/build/pdf.mjs';
import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';
import type { OpenPdf } from './pdfText';

GlobalWorkerOptions.workerSrc = workerUrl;

export const openPdf: OpenPdf = getDocument;
