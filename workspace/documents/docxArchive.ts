// A DOCX file is a zip archive. Before the Word reader unpacks one, its directory is read and
// every part's declared size is added up, and each compressed part is inflated once with a
// running count: a file that claims or turns out to unpack beyond the limit is refused before
// it can fill the page's memory.

/** The most a DOCX may unpack to, all parts together. */
export const MAX_DOCX_UNPACKED_BYTES = 64 * 1024 * 1024;
const MAX_DOCX_PARTS = 4096;

export const DOCX_TOO_LARGE_UNPACKED_MESSAGE =
  'This DOCX file unpacks to more than 64 MB and cannot be read.';
export const DOCX_UNPACKS_BEYOND_DECLARED_MESSAGE =
  'This DOCX file unpacks to more than it declares and cannot be read.';
export const DOCX_DAMAGED_MESSAGE = 'This file is not a readable DOCX document.';

const END_OF_DIRECTORY = 0x06054b50;
const DIRECTORY_ENTRY = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;
const STORED = 0;
const DEFLATED = 8;
/** Sizes and offsets this large mean a ZIP64 archive, which no DOCX of this size needs. */
const ZIP64_MARK = 0xffffffff;

export interface DocxPart {
  name: string;
  method: number;
  compressedSize: number;
  unpackedSize: number;
  localHeaderOffset: number;
}

export class DocxRefusal extends Error {}

function damaged(): DocxRefusal {
  return new DocxRefusal(DOCX_DAMAGED_MESSAGE);
}

/** The archive's parts as its central directory declares them. */
export function readDocxDirectory(bytes: Uint8Array): DocxPart[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
  let end = -1;
  for (let at = bytes.length - 22; at >= 0 && at >= bytes.length - 22 - 0xffff; at--) {
    if (view.getUint32(at, true) === END_OF_DIRECTORY) {
      end = at;
      break;
    }
  }
  if (end < 0) throw damaged();
  const count = view.getUint16(end + 10, true);
  const directoryOffset = view.getUint32(end + 16, true);
  if (count > MAX_DOCX_PARTS || directoryOffset >= bytes.length) throw damaged();

  const parts: DocxPart[] = [];
  let at = directoryOffset;
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== DIRECTORY_ENTRY) throw damaged();
    const nameLength = view.getUint16(at + 28, true);
    const part: DocxPart = {
      method: view.getUint16(at + 10, true),
      compressedSize: view.getUint32(at + 20, true),
      unpackedSize: view.getUint32(at + 24, true),
      localHeaderOffset: view.getUint32(at + 42, true),
      name: new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength)),
    };
    if (
      part.compressedSize === ZIP64_MARK ||
      part.unpackedSize === ZIP64_MARK ||
      part.localHeaderOffset === ZIP64_MARK
    ) {
      throw damaged();
    }
    parts.push(part);
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return parts;
}

/** The compressed bytes of one part, found through its local header. */
function partData(bytes: Uint8Array, part: DocxPart): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const at = part.localHeaderOffset;
  if (at + 30 > bytes.length || view.getUint32(at, true) !== LOCAL_HEADER) throw damaged();
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  if (start + part.compressedSize > bytes.length) throw damaged();
  return bytes.subarray(start, start + part.compressedSize);
}

/**
 * How many bytes a raw deflate stream unpacks to, counting no further than `limit` + 1.
 * The engine's inflater reads zlib streams, so the data gets a zlib header; the missing
 * checksum at its end makes the stream fail after the last byte, which the count ignores.
 */
async function inflatedLength(data: Uint8Array, limit: number): Promise<number> {
  const framed = new Uint8Array(data.length + 2);
  framed.set([0x78, 0x01]);
  framed.set(data, 2);
  const reader = new Blob([framed])
    .stream()
    .pipeThrough(new DecompressionStream('deflate'))
    .getReader();
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > limit) break;
    }
  } catch {
    // The end of a raw stream without a zlib checksum, or damage the Word reader reports.
  } finally {
    void reader.cancel().catch(() => {});
  }
  return total;
}

/**
 * Refuses a DOCX whose parts declare more than the limit in all, or any part that unpacks to
 * more than it declares (a zip bomb hiding behind small declared sizes).
 */
export async function checkDocxUnpackedSize(
  bytes: Uint8Array,
  limit: number = MAX_DOCX_UNPACKED_BYTES,
): Promise<void> {
  const parts = readDocxDirectory(bytes);
  const declared = parts.reduce((sum, part) => sum + part.unpackedSize, 0);
  if (declared > limit) throw new DocxRefusal(DOCX_TOO_LARGE_UNPACKED_MESSAGE);
  for (const part of parts) {
    if (part.method === STORED) continue;
    if (part.method !== DEFLATED) throw damaged();
    const actual = await inflatedLength(partData(bytes, part), part.unpackedSize);
    if (actual > part.unpackedSize) throw new DocxRefusal(DOCX_UNPACKS_BEYOND_DECLARED_MESSAGE);
  }
}
