/**
 * How an answer's text is laid out before it is drawn: Markdown or plain prose (by its mode and
 * by what the text holds), Markdown cut into segments that render independently, and the inline
 * pieces of a prose line.
 */

const ALWAYS_PROSE_MODES = new Set(['small-talk', 'clarification']);
const ALWAYS_MARKDOWN_MODES = new Set([
  'coding',
  'system-design',
  'behavioral',
  'unified',
  'standard',
  'design',
  'brief',
]);

const FENCED_BLOCK = /```[\s\S]*?```/;
const BOLD = /\*\*[^*\n]+\*\*/;
const BLOCK_MARKER = /^[ \t]*(?:[-*+]\s|\d+\.\s|#{1,3}\s|>\s)/m;
const TABLE_ROW = /\|[^\n]+\|/;
const TABLE_DELIMITER_ROW = /\n[ \t]*\|[-: \t|]*\|/;

/** Whether an answer is drawn as Markdown rather than plain prose. */
export function isMarkdownAnswer(text: string, mode?: string | null): boolean {
  if (mode && ALWAYS_PROSE_MODES.has(mode)) return false;
  if (mode && ALWAYS_MARKDOWN_MODES.has(mode)) return true;
  return (
    FENCED_BLOCK.test(text) ||
    BOLD.test(text) ||
    BLOCK_MARKER.test(text) ||
    (TABLE_ROW.test(text) && TABLE_DELIMITER_ROW.test(text))
  );
}

const FENCE_LINE = /^\s*```/;
const LIST_ITEM_START = /^\s*(?:[-*+]\s|\d+[.)]\s)/;

/**
 * Cuts Markdown at blank lines outside fenced blocks. A segment that starts with a list item
 * joins the one before it, so a list with blank lines between its items stays one list.
 */
export function splitMarkdownSegments(text: string): string[] {
  if (!text.includes('\n\n')) return [text];
  const segments: string[] = [];
  let lines: string[] = [];
  let inFence = false;

  const endSegment = () => {
    const segment = lines.join('\n');
    lines = [];
    if (segment.trim() === '') return;
    if (LIST_ITEM_START.test(segment) && segments.length > 0) {
      segments[segments.length - 1] += `\n\n${segment}`;
    } else {
      segments.push(segment);
    }
  };

  for (const line of text.split('\n')) {
    if (FENCE_LINE.test(line)) {
      inFence = !inFence;
      lines.push(line);
    } else if (!inFence && line.trim() === '') {
      endSegment();
    } else {
      lines.push(line);
    }
  }
  endSegment();
  return segments.length > 0 ? segments : [text];
}

export type ProsePiece =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'bold'; text: string }
  | { kind: 'italic'; text: string };

const INLINE_CODE = /`([^`]+)`/g;
const BOLD_SPAN = /\*\*([^*]+)\*\*/g;
/**
 * Italics between "*" or "_" marks. An underscore inside a word is text, never a mark, so
 * snake_case names stay whole.
 */
const ITALIC_SPAN = /(?:\*|(?<![\p{L}\p{N}])_)([^*_\n]+)(?:\*|_(?![\p{L}\p{N}]))/gu;

function splitBy(
  pieces: ProsePiece[],
  pattern: RegExp,
  kind: 'code' | 'bold' | 'italic',
): ProsePiece[] {
  return pieces.flatMap((piece) => {
    if (piece.kind !== 'text') return [piece];
    const out: ProsePiece[] = [];
    let at = 0;
    for (const match of piece.text.matchAll(pattern)) {
      if (match.index > at) out.push({ kind: 'text', text: piece.text.slice(at, match.index) });
      out.push({ kind, text: match[1]! });
      at = match.index + match[0].length;
    }
    if (at < piece.text.length) out.push({ kind: 'text', text: piece.text.slice(at) });
    return out;
  });
}

/** The pieces of one prose line: inline code first, then bold, then italics in the rest. */
export function proseLinePieces(line: string): ProsePiece[] {
  let pieces: ProsePiece[] = [{ kind: 'text', text: line }];
  pieces = splitBy(pieces, INLINE_CODE, 'code');
  pieces = splitBy(pieces, BOLD_SPAN, 'bold');
  return splitBy(pieces, ITALIC_SPAN, 'italic');
}

/** Prose paragraphs: heading marks removed, split at blank lines, trimmed, empty ones dropped. */
export function proseParagraphs(text: string): string[] {
  return text
    .replace(/^#+[ \t]+/gm, '')
    .split(/\n{2,}/)
    .map((paragraph) => paragraph.trim())
    .filter((paragraph) => paragraph !== '');
}
