/**
 * The session report: an A4 PDF of one session's questions and answers, laid out in millimetres
 * from the top-left corner like a printed page. Text is set in embedded DejaVu fonts (sans, bold
 * and mono) rather than the PDF standard fonts, whose Latin-only encoding garbles other scripts.
 */
import fontkit from '@pdf-lib/fontkit';
import { PDFDocument, rgb, type PDFFont, type PDFImage, type PDFPage } from 'pdf-lib';

type Fontkit = Parameters<PDFDocument['registerFontkit']>[0];
import {
  formatReportDuration,
  reportFileName,
  sortQaRecords,
  type ArchivedSession,
} from '../sessionFigures';
import { recordAnswer, type ReportSession } from './reportRecord';

export type { ReportRecord, ReportSession } from './reportRecord';

export interface ReportFonts {
  regular: Uint8Array;
  bold: Uint8Array;
  mono: Uint8Array;
}

export interface ReportOptions {
  fonts: ReportFonts;
  /** Screenshots go into the report for administrators only. */
  includeScreenshots: boolean;
  /** Re-encodes an image PDF cannot hold (WEBP) as PNG bytes; null when it cannot. */
  convertImage?: (dataUrl: string) => Promise<Uint8Array | null>;
  /** The "Completed" text of a valid creation date. */
  formatDate?: (date: Date) => string;
}

export interface SessionReport {
  fileName: string;
  bytes: Uint8Array;
  pages: number;
}

type Rgb = readonly [number, number, number];

const PT_PER_MM = 72 / 25.4;
const PAGE_WIDTH = 210;
const PAGE_HEIGHT = 297;
const LEFT = 18;
const RIGHT = 192;
const TEXT_WIDTH = 174;
const TOP = 18;
const BOTTOM = 279;
const LINE = 5.2;
const CODE_LINE = 3.78;
const CODE_WRAP = 168;
const CODE_PADDING = 8;

const TEXT_COLOUR: Rgb = [30, 30, 30];
const META_COLOUR: Rgb = [90, 90, 90];
const LABEL_COLOUR: Rgb = [100, 100, 100];
const NOTE_COLOUR: Rgb = [140, 140, 140];
const CODE_FILL: Rgb = [40, 44, 52];
const CODE_TEXT: Rgb = [240, 240, 240];

const colour = ([r, g, b]: Rgb) => rgb(r / 255, g / 255, b / 255);
const pt = (mm: number) => mm * PT_PER_MM;

/**
 * Fonts whose text is mapped to glyphs one character at a time. The full layout (shaping,
 * ligatures, kerning) costs most of a long report's time, and the writer would drop its
 * positioning anyway.
 */
const characterMappedFontkit: Fontkit = {
  create(bytes: Uint8Array) {
    const font = fontkit.create(bytes);
    const glyphs = new Map<number, ReturnType<typeof font.glyphForCodePoint>>();
    const glyphOf = (char: string) => {
      const codePoint = char.codePointAt(0) ?? 0;
      let glyph = glyphs.get(codePoint);
      if (!glyph) glyphs.set(codePoint, (glyph = font.glyphForCodePoint(codePoint)));
      return glyph;
    };
    font.layout = (text: string) =>
      ({ glyphs: Array.from(text, glyphOf), positions: [] }) as unknown as ReturnType<
        typeof font.layout
      >;
    return font;
  },
};

/**
 * `text` broken into lines no wider than `width` points: at spaces where it can, inside a word
 * only when the word alone is wider than a line.
 */
export function wrapText(text: string, measure: (s: string) => number, width: number): string[] {
  const lines: string[] = [];
  // null until the line has its first word, so leading spaces (code indentation) are kept.
  let line: string | null = null;
  const pushWord = (word: string) => {
    const candidate = line === null ? word : `${line} ${word}`;
    if (measure(candidate) <= width) {
      line = candidate;
      return;
    }
    if (line !== null) lines.push(line);
    // A word wider than a line is cut at the last character that fits.
    let rest = word;
    while (measure(rest) > width) {
      const chars = Array.from(rest);
      let fit = 1;
      while (fit < chars.length && measure(chars.slice(0, fit + 1).join('')) <= width) fit++;
      lines.push(chars.slice(0, fit).join(''));
      rest = chars.slice(fit).join('');
    }
    line = rest;
  };
  for (const word of text.split(' ')) pushWord(word);
  lines.push(line ?? '');
  return lines;
}

/** The pieces of an answer: odd pieces between "```" fences are code, the rest prose. */
export function answerPieces(answer: string): { code: boolean; text: string }[] {
  const text = (answer.trim() || '—').replace(/\r\n/g, '\n');
  return text.split('```').map((piece, i) => ({ code: i % 2 === 1, text: piece }));
}

/** A code piece without its language tag line, trimmed. */
export function codeOfPiece(piece: string): string {
  const firstBreak = piece.indexOf('\n');
  const first = firstBreak < 0 ? piece : piece.slice(0, firstBreak);
  const body = /^[A-Za-z]+$/.test(first) ? piece.slice(first.length) : piece;
  return body.trim();
}

function imageFormat(dataUrl: string): 'png' | 'webp' | 'jpeg' {
  if (dataUrl.startsWith('data:image/png')) return 'png';
  if (dataUrl.startsWith('data:image/webp')) return 'webp';
  return 'jpeg';
}

/** The bytes of a base64 data URL. */
export function dataUrlBytes(dataUrl: string): Uint8Array<ArrayBuffer> {
  const comma = dataUrl.indexOf(',');
  const binary = atob(dataUrl.slice(comma + 1).replace(/\s/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * A font's width of a text in points, from each character's advance width. Measuring through the
 * font's full layout for every candidate line of the wrapping costs seconds on a long report.
 */
function widthMeter(font: PDFFont, size: number): (text: string) => number {
  let perChar = charWidths.get(font);
  if (!perChar) charWidths.set(font, (perChar = new Map()));
  const widths = perChar;
  return (text) => {
    let width = 0;
    for (const char of text) {
      let w = widths.get(char);
      if (w === undefined) widths.set(char, (w = font.widthOfTextAtSize(char, 1)));
      width += w;
    }
    return width * size;
  };
}
const charWidths = new WeakMap<PDFFont, Map<string, number>>();

interface TextStyle {
  size?: number;
  bold?: boolean;
  colour?: Rgb;
}

/** Writes top to bottom, starting a new page whenever the next item would pass the bottom. */
class PageWriter {
  y = TOP;
  private page: PDFPage;

  constructor(
    private readonly doc: PDFDocument,
    private readonly fonts: { regular: PDFFont; bold: PDFFont; mono: PDFFont },
  ) {
    this.page = this.addPage();
  }

  private addPage(): PDFPage {
    return this.doc.addPage([pt(PAGE_WIDTH), pt(PAGE_HEIGHT)]);
  }

  newPage() {
    this.page = this.addPage();
    this.y = TOP;
  }

  /** Starts a new page when `height` millimetres do not fit below the current line. */
  ensure(height: number) {
    if (this.y + height > BOTTOM) this.newPage();
  }

  private drawLine(text: string, x: number, y: number, font: PDFFont, size: number, c: Rgb) {
    if (!text) return;
    this.page.drawText(text, { x: pt(x), y: pt(PAGE_HEIGHT - y), size, font, color: colour(c) });
  }

  /** A block of text: each line wrapped to the text width and kept on one page. */
  text(content: string, { size = 10.5, bold = false, colour: c = TEXT_COLOUR }: TextStyle = {}) {
    const font = bold ? this.fonts.bold : this.fonts.regular;
    const measure = widthMeter(font, size);
    for (const line of content.split('\n')) {
      const wrapped = wrapText(line, measure, pt(TEXT_WIDTH));
      this.ensure(LINE * wrapped.length + 2);
      for (const piece of wrapped) {
        this.drawLine(piece, LEFT, this.y, font, size, c);
        this.y += LINE;
      }
    }
    this.y += 2;
  }

  /** A trimmed line without its double asterisks, bold when it was wholly enclosed in them. */
  paragraph(line: string) {
    const trimmed = line.trim();
    const enclosed = /^\*\*.+\*\*$/.test(trimmed);
    this.text(trimmed.replaceAll('**', ''), { bold: enclosed });
  }

  rule(c: Rgb) {
    this.page.drawLine({
      start: { x: pt(LEFT), y: pt(PAGE_HEIGHT - this.y) },
      end: { x: pt(RIGHT), y: pt(PAGE_HEIGHT - this.y) },
      thickness: 0.5,
      color: colour(c),
    });
  }

  /**
   * A dark code box. A box taller than what is left of the page continues on the next ones, so
   * no line is ever cut off at the bottom.
   */
  codeBox(code: string) {
    const size = 9;
    const font = this.fonts.mono;
    const measure = widthMeter(font, size);
    let lines = code
      .replace(/\n$/, '')
      .replace(/\t/g, '    ')
      .split('\n')
      .flatMap((line) => wrapText(line, measure, pt(CODE_WRAP)));
    const height = (n: number) => CODE_LINE * n + CODE_PADDING;
    const linesThatFit = () => Math.floor((BOTTOM - this.y - 4 - CODE_PADDING) / CODE_LINE);
    // A box that fits on a fresh page moves there whole; a taller one fills pages in turn.
    if (this.y + height(lines.length) + 4 > BOTTOM) {
      if (TOP + height(lines.length) + 4 <= BOTTOM || linesThatFit() < 3) this.newPage();
    }
    while (lines.length > 0) {
      if (linesThatFit() < 1) this.newPage();
      const chunk = lines.slice(0, linesThatFit());
      lines = lines.slice(chunk.length);
      this.drawCodeChunk(chunk, font, size);
      if (lines.length > 0) this.newPage();
    }
  }

  private drawCodeChunk(lines: string[], font: PDFFont, size: number) {
    const top = this.y - 3;
    const height = CODE_LINE * lines.length + CODE_PADDING;
    this.roundedBox(LEFT, top, TEXT_WIDTH, height, 2, CODE_FILL);
    lines.forEach((line, i) => {
      this.drawLine(line, LEFT + 3, this.y + 2 + i * CODE_LINE, font, size, CODE_TEXT);
    });
    this.y = top + height + 4;
  }

  private roundedBox(x: number, top: number, w: number, h: number, r: number, fill: Rgb) {
    const [W, H, R] = [pt(w), pt(h), pt(r)];
    // SVG coordinates run downwards from the box's top-left corner.
    const path =
      `M ${R} 0 H ${W - R} Q ${W} 0 ${W} ${R} V ${H - R} Q ${W} ${H} ${W - R} ${H} ` +
      `H ${R} Q 0 ${H} 0 ${H - R} V ${R} Q 0 0 ${R} 0 Z`;
    this.page.drawSvgPath(path, { x: pt(x), y: pt(PAGE_HEIGHT - top), color: colour(fill) });
  }

  /** An image `w` × `h` millimetres with its top at the current line. */
  image(image: PDFImage, w: number, h: number) {
    this.page.drawImage(image, {
      x: pt(LEFT),
      y: pt(PAGE_HEIGHT - this.y - h),
      width: pt(w),
      height: pt(h),
    });
  }
}

const LIST_ITEM = /^[-*+]\s+/;

function writeProse(writer: PageWriter, prose: string) {
  const paragraphs = prose
    .split(/\n{2,}/)
    .map((p) => p.trim())
    .filter(Boolean);
  for (const paragraph of paragraphs) {
    for (const raw of paragraph.split('\n')) {
      const line = raw.trim();
      if (!line) continue;
      if (LIST_ITEM.test(line)) writer.paragraph(`• ${line.replace(LIST_ITEM, '')}`);
      else if (/^\*\*.+\*\*$/.test(line))
        writer.text(line.replaceAll('**', ''), { size: 11, bold: true });
      else writer.paragraph(line);
    }
    writer.y += 2;
  }
}

async function embedScreenshot(
  doc: PDFDocument,
  dataUrl: string,
  convertImage: ReportOptions['convertImage'],
): Promise<PDFImage | null> {
  try {
    const format = imageFormat(dataUrl);
    if (format === 'png') return await doc.embedPng(dataUrlBytes(dataUrl));
    if (format === 'jpeg') return await doc.embedJpg(dataUrlBytes(dataUrl));
    const png = convertImage ? await convertImage(dataUrl) : null;
    return png ? await doc.embedPng(png) : null;
  } catch {
    return null;
  }
}

async function writeScreenshots(
  doc: PDFDocument,
  writer: PageWriter,
  screenshots: readonly string[],
  convertImage: ReportOptions['convertImage'],
) {
  const label = { size: 9, bold: true, colour: LABEL_COLOUR } as const;
  writer.y += 2;
  writer.text(`Screenshots (${screenshots.length})`, label);
  for (const [index, dataUrl] of screenshots.entries()) {
    const k = index + 1;
    const image = await embedScreenshot(doc, dataUrl, convertImage);
    if (!image || image.width === 0 || image.height === 0) {
      writer.text(`[Screenshot ${k} — image could not be embedded]`, {
        size: 9,
        colour: NOTE_COLOUR,
      });
      continue;
    }
    let w = TEXT_WIDTH;
    let h = (w * image.height) / image.width;
    if (h > 90) {
      h = 90;
      w = (h * image.width) / image.height;
    }
    writer.ensure(h + 14);
    writer.text(`Screenshot ${k}`, label);
    writer.image(image, w, h);
    writer.y += h + 6;
  }
}

function completedText(session: ArchivedSession, formatDate: (d: Date) => string): string {
  const date = session.createdAt ? new Date(session.createdAt) : null;
  return date && !Number.isNaN(date.getTime()) ? formatDate(date) : 'Unknown date';
}

export async function buildSessionReport(
  session: ReportSession,
  {
    fonts,
    includeScreenshots,
    convertImage,
    formatDate = (d) => d.toLocaleString(),
  }: ReportOptions,
): Promise<SessionReport> {
  const doc = await PDFDocument.create();
  doc.registerFontkit(characterMappedFontkit);
  const embedded = {
    regular: await doc.embedFont(fonts.regular, { subset: true }),
    bold: await doc.embedFont(fonts.bold, { subset: true }),
    mono: await doc.embedFont(fonts.mono, { subset: true }),
  };
  const title = session.company || 'Session';
  doc.setTitle(`${title} — Interview Session`);
  doc.setCreator('Quillory');
  const writer = new PageWriter(doc, embedded);
  const records = sortQaRecords(session.qaRecords ?? []);

  writer.text('Quillory — Interview Session', { size: 18, bold: true });
  writer.text(title, { size: 14, bold: true });
  writer.y += 2;
  const meta = { size: 10, colour: META_COLOUR } as const;
  writer.text(`Completed: ${completedText(session, formatDate)}`, meta);
  writer.text(`Duration: ${formatReportDuration(session.duration)}`, meta);
  writer.text(`AI replies: ${session.aiResponsesCount ?? records.length}`, meta);
  writer.text(`Q&A pairs: ${records.length}`, meta);
  const instructions = session.customInstructions?.trim();
  if (instructions) {
    writer.y += 2;
    writer.text('Session instructions', { size: 11, bold: true });
    writer.text(instructions);
  }
  writer.y += 4;
  writer.rule([220, 220, 220]);
  writer.y += 8;

  const label = { size: 9, bold: true, colour: LABEL_COLOUR } as const;
  for (const [index, record] of records.entries()) {
    writer.ensure(24);
    writer.text(`Question ${index + 1}`, label);
    writer.text((record.question ?? '').trim(), { size: 12, bold: true });
    writer.y += 1;
    writer.text('Answer', label);
    for (const piece of answerPieces(recordAnswer(record))) {
      if (!piece.code) {
        writeProse(writer, piece.text);
        continue;
      }
      const code = codeOfPiece(piece.text);
      if (code) writer.codeBox(code);
    }
    const screenshots = record.screenshots ?? [];
    if (includeScreenshots && screenshots.length > 0) {
      await writeScreenshots(doc, writer, screenshots, convertImage);
    }
    writer.y += 6;
    if (index < records.length - 1) {
      writer.ensure(4);
      writer.rule([235, 235, 235]);
      writer.y += 8;
    }
  }

  return { fileName: reportFileName(session), bytes: await doc.save(), pages: doc.getPageCount() };
}
