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

/** A line that holds nothing but spaces and tabs (Markdown's blank line; a no-break space is text). */
const BLANK_LINE = /^[ \t]*\r?$/;
const FENCE_OPENING = /^([ \t]*)(`{3,}|~{3,})(.*)$/;
/** A line that may only go on what an earlier block started: indented, or a list item. */
const CONTINUATION_START = /^(?:[ \t]| {0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]|\r?$))/;
/** Link reference and footnote definitions apply to the whole text. */
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
/** Raw HTML blocks that run on over blank lines, with what ends each. */
const RAW_HTML_BLOCKS: readonly [RegExp, RegExp][] = [
  [/^ {0,3}<(?:pre|script|style|textarea)(?:[\s>]|$)/i, /<\/(?:pre|script|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

/**
 * Cuts Markdown into segments that draw the same apart as together, so that a growing answer
 * parses only its last one again. Cuts fall at blank lines outside fenced code and raw HTML
 * blocks. A segment that opens indented or with a list item may belong to the block before it
 * (a list with blank lines between its items, an item's later paragraphs or code, indented code
 * with blank lines), so it stays joined to the one before. Where a cut cannot be judged line by
 * line (definitions used anywhere, a fence indented four columns or more) the text stays whole
 * from there on.
 */
export function splitMarkdownSegments(text: string): string[] {
  if (!text.includes('\n\n') || DEFINITION.test(text)) return [text];
  // Segments as [start, end) ranges of the text, so that joined ones keep what lay between.
  const ranges: [number, number][] = [];
  let open = false;
  let fence: { marker: string; indent: number } | null = null;
  let rawHtmlEnd: RegExp | null = null;
  let undecided = false;
  // A fenced block at the left edge is never inside a list, so what follows it starts afresh.
  let afterEdgeFence = false;

  for (let at = 0; at <= text.length;) {
    const newline = text.indexOf('\n', at);
    const end = newline === -1 ? text.length : newline;
    const line = text.slice(at, end);
    if (fence) {
      const closing = FENCE_OPENING.exec(line);
      if (
        closing &&
        !closing[1]!.includes('\t') &&
        closing[1]!.length >= fence.indent &&
        closing[1]!.length <= 3 &&
        closing[2]!.startsWith(fence.marker) &&
        closing[3]!.trim() === ''
      ) {
        afterEdgeFence = fence.indent === 0;
        fence = null;
        ranges[ranges.length - 1]![1] = end;
        at = end + 1;
        continue;
      }
    } else if (rawHtmlEnd) {
      if (rawHtmlEnd.test(line)) rawHtmlEnd = null;
    } else if (!undecided && BLANK_LINE.test(line)) {
      open = false;
      at = end + 1;
      continue;
    } else {
      const opening = FENCE_OPENING.exec(line);
      if (opening && !(opening[2]![0] === '`' && opening[3]!.includes('`'))) {
        // Four columns in is a fence only inside a list item; this reading cannot tell.
        if (opening[1]!.length > 3 || opening[1]!.includes('\t')) undecided = true;
        else fence = { marker: opening[2]!, indent: opening[1]!.length };
      } else {
        const block = RAW_HTML_BLOCKS.find(([start]) => start.test(line));
        if (block && !block[1].test(line.replace(block[0], ''))) rawHtmlEnd = block[1];
      }
    }
    if (!open) {
      open = true;
      if (ranges.length === 0 || afterEdgeFence || !CONTINUATION_START.test(line)) {
        ranges.push([at, end]);
      }
    }
    afterEdgeFence = false;
    ranges[ranges.length - 1]![1] = end;
    at = end + 1;
  }
  if (ranges.length === 0) return [text];
  // Spaces on blank lines at the very end can still belong to the last block (indented code
  // keeps them). Bare line breaks cannot, and leaving them out keeps a segment unchanged when the
  // next one starts.
  const last = ranges[ranges.length - 1]!;
  if (/[^\n]/.test(text.slice(last[1]))) last[1] = text.length;
  return ranges.map(([start, end]) => text.slice(start, end));
}

/** A fenced code block's opening line, its language a plain word (no escapes or entities). */
const PLAIN_FENCE_OPENING = /^(`{3,}|~{3,})[ \t]*([\w+#.-]*)(.*)$/;

/**
 * The code of a segment that is one fenced code block and nothing else, read as Markdown reads
 * it: the language (the info string's first word) and the code between the fences (all the
 * rest when the block is still open). Null for anything else, which goes through the Markdown
 * parser; so are the rarer forms whose reading takes more than this (an indented fence, escapes
 * in the info string, carriage returns).
 */
export function fencedCodeSegment(segment: string): { language: string; code: string } | null {
  if (segment.includes('\r')) return null;
  const lines = segment.split('\n');
  const opening = PLAIN_FENCE_OPENING.exec(lines[0]!);
  if (!opening) return null;
  const [, marker, language, rest] = opening as unknown as [string, string, string, string];
  if (rest !== '' && !/^[ \t]/.test(rest)) return null;
  if (marker[0] === '`' && rest.includes('`')) return null;
  const closing = new RegExp(`^ {0,3}${marker[0] === '`' ? '`' : '~'}{${marker.length},}[ \\t]*$`);
  const close = lines.findIndex((line, i) => i > 0 && closing.test(line));
  if (close !== -1 && close !== lines.length - 1) return null;
  const code = lines.slice(1, close === -1 ? undefined : close);
  // An open block's last line break is not code yet.
  if (close === -1 && code[code.length - 1] === '') code.pop();
  return { language, code: code.join('\n') };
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
