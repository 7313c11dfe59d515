// PDF text, page by page, through the PDF engine. The engine parses in its own worker, so the
// page keeps responding; the loaded document and its worker are destroyed when reading ends,
// whether it succeeded or not.
import type { getDocument as GetDocument, PDFDocumentProxy } from 'pdfjs-dist/legacy/build/pdf.mjs';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import type { PdfTextItem } from '../documentText';

export type OpenPdf = typeof GetDocument;

export const PDF_PASSWORD_MESSAGE =
  'This PDF is protected by a password. Remove the password and upload it again.';
export const PDF_DAMAGED_MESSAGE = 'This file is not a readable PDF document.';

type PdfPage = Awaited<ReturnType<PDFDocumentProxy['getPage']>>;

/**
 * One page's text items, read from the engine's stream chunk by chunk: the engine's own
 * collector iterates the stream with `for await`, which Chromium 102's streams do not offer.
 */
async function pageTextItems(page: PdfPage): Promise<PdfTextItem[]> {
  const reader = (page.streamTextContent() as ReadableStream<TextContent>).getReader();
  const items: PdfTextItem[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return items;
    for (const item of value.items) {
      if ('str' in item) items.push({ str: item.str, hasEOL: item.hasEOL });
    }
  }
}

/** The text items of every page in reading order, first page first. */
export async function readPdfPages(bytes: Uint8Array, open: OpenPdf): Promise<PdfTextItem[][]> {
  const task = open({
    data: bytes,
    // Nothing from the file is compiled into functions (fonts, shading functions).
    isEvalSupported: false,
    disableFontFace: true,
    stopAtErrors: false,
  });
  try {
    const document = await task.promise;
    const pages: PdfTextItem[][] = [];
    for (let number = 1; number <= document.numPages; number++) {
      const page = await document.getPage(number);
      pages.push(await pageTextItems(page));
      page.cleanup();
    }
    return pages;
  } catch (error) {
    const name = (error as { name?: string } | null)?.name;
    if (name === 'PasswordException') throw new Error(PDF_PASSWORD_MESSAGE);
    if (name === 'InvalidPDFException') throw new Error(PDF_DAMAGED_MESSAGE);
    throw error;
  } finally {
    await task.destroy();
  }
}
