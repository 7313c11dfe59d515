import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { describe, expect, it } from 'vitest';
import {
  EMPTY_DOCX_MESSAGE,
  EMPTY_PDF_MESSAGE,
  MAX_RESUME_FILE_SIZE_BYTES,
  RESUME_TOO_LARGE_MESSAGE,
  UNSUPPORTED_RESUME_MESSAGE,
} from '../documentText';
import {
  DOCX_DAMAGED_MESSAGE,
  DOCX_TOO_LARGE_UNPACKED_MESSAGE,
  DOCX_UNPACKS_BEYOND_DECLARED_MESSAGE,
  MAX_DOCX_UNPACKED_BYTES,
} from './docxArchive';
import { readDocxText } from './docxText';
import { PDF_DAMAGED_MESSAGE, readPdfPages } from './pdfText';
import { extractResumeText, type ResumeReaders } from './resumeExtraction';
import { docxFile, docxParts, zipArchive } from './testing/docxFixture';
import { scannedPdf, textPdf } from './testing/pdfFixture';

// The same readers as the page, with the engine's Node set-up instead of its bundled worker.
const readers: ResumeReaders = {
  readPdfPages: (bytes) => readPdfPages(bytes, getDocument),
  readDocxText,
};

const extract = (data: Uint8Array | string, name: string) =>
  extractResumeText(new File([data as BlobPart], name), readers);

describe('extracting résumé text on this machine', () => {
  it('reads a PDF page by page, lines kept, pages apart, whitespace cleaned', async () => {
    const pdf = await textPdf([
      ['Ada Lovelace   ', 'Engineer    at Analytical Engines'],
      ['Projects', 'Difference engine notes'],
    ]);
    expect(await extract(pdf, 'Ada Resume.PDF')).toEqual({
      ok: true,
      text: 'Ada Lovelace\nEngineer at Analytical Engines\n\nProjects\nDifference engine notes',
    });
  });

  it('reads a DOCX with its paragraphs on their own lines', async () => {
    const docx = docxFile(['Grace Hopper', '', '', '', 'Compilers   and  COBOL  ']);
    expect(await extract(docx, 'grace.docx')).toEqual({
      ok: true,
      text: 'Grace Hopper\n\nCompilers and COBOL',
    });
  });

  it.each([
    [
      'a file of exactly the limit',
      new Uint8Array(MAX_RESUME_FILE_SIZE_BYTES),
      'big.pdf',
      RESUME_TOO_LARGE_MESSAGE,
    ],
    ['a name without an extension', 'text', 'resume', UNSUPPORTED_RESUME_MESSAGE],
    ['another extension', 'text', 'resume.txt', UNSUPPORTED_RESUME_MESSAGE],
    ['a PDF that is not one', 'not a pdf at all', 'fake.pdf', PDF_DAMAGED_MESSAGE],
    ['a DOCX that is no archive', 'not a zip at all', 'fake.docx', DOCX_DAMAGED_MESSAGE],
    ['a DOCX without paragraphs', docxFile([]), 'blank.docx', EMPTY_DOCX_MESSAGE],
    [
      'a DOCX declaring more than the unpacked limit',
      zipArchive([
        ...docxParts(['Hello']),
        { name: 'word/media/huge.bin', data: 'x', declaredSize: MAX_DOCX_UNPACKED_BYTES },
      ]),
      'declared.docx',
      DOCX_TOO_LARGE_UNPACKED_MESSAGE,
    ],
    [
      'a DOCX part unpacking beyond its declared size',
      zipArchive([
        ...docxParts(['Hello']).slice(0, 2),
        { name: 'word/document.xml', data: new Uint8Array(4_000_000), declaredSize: 1000 },
      ]),
      'bomb.docx',
      DOCX_UNPACKS_BEYOND_DECLARED_MESSAGE,
    ],
  ])('refuses %s with a clear message', async (_case, data, name, message) => {
    expect(await extract(data, name)).toEqual({ ok: false, error: message });
  });

  it('says a scanned PDF has no readable text', async () => {
    expect(await extract(await scannedPdf(), 'scan.pdf')).toEqual({
      ok: false,
      error: EMPTY_PDF_MESSAGE,
    });
  });

  it('destroys the loaded PDF whether reading succeeds or fails', async () => {
    const destroyed: string[] = [];
    const tracking =
      (name: string): typeof getDocument =>
      (source) => {
        const task = getDocument(source);
        const destroy = task.destroy.bind(task);
        task.destroy = () => (destroyed.push(name), destroy());
        return task;
      };
    await readPdfPages(await textPdf([['One line']]), tracking('good'));
    await expect(
      readPdfPages(new TextEncoder().encode('%PDF-1.7 broken'), tracking('broken')),
    ).rejects.toThrow();
    expect(destroyed).toEqual(['good', 'broken']);
  });
});
