// DOCX text through the Word reader, after the archive's size checks.
import mammoth from 'mammoth';
import { checkDocxUnpackedSize, DocxRefusal, DOCX_DAMAGED_MESSAGE } from './docxArchive';

/** The document's raw text, paragraphs separated by line breaks. */
export async function readDocxText(bytes: Uint8Array): Promise<string> {
  await checkDocxUnpackedSize(bytes);
  try {
    const copy = bytes.slice().buffer;
    // The reader's browser build takes `arrayBuffer`, its Node build (tests, benchmarks) `buffer`.
    const input = { arrayBuffer: copy, buffer: copy } as { arrayBuffer: ArrayBuffer };
    const result = await mammoth.extractRawText(input);
    return result.value;
  } catch (error) {
    if (error instanceof DocxRefusal) throw error;
    throw new Error(DOCX_DAMAGED_MESSAGE);
  }
}
