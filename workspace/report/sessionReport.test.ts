import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { describe, expect, it } from 'vitest';
import {
  answerPieces,
  buildSessionReport,
  codeOfPiece,
  wrapText,
  type ReportSession,
} from './sessionReport';

const FONT_DIR = join(__dirname, '../../assets/fonts/dejavu');
const fonts = {
  regular: readFileSync(join(FONT_DIR, 'DejaVuSans.ttf')),
  bold: readFileSync(join(FONT_DIR, 'DejaVuSans-Bold.ttf')),
  mono: readFileSync(join(FONT_DIR, 'DejaVuSansMono.ttf')),
};

const PT_PER_MM = 72 / 25.4;
/** The lowest a baseline may sit: the bottom limit of the page, in points from the bottom edge. */
const LOWEST_BASELINE = (297 - 279) * PT_PER_MM;

/** A 2 × 1 red PNG. */
const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEUlEQVR4nGP4z8DAwMDAAAAbBAEAl3Lp1QAAAABJRU5ErkJggg==';

interface PageText {
  lines: string[];
  lowestY: number;
  images: number;
}

/** Each page's text lines (items joined by baseline) as a PDF reader extracts them. */
async function readPdf(bytes: Uint8Array): Promise<PageText[]> {
  const pdf = await getDocument({ data: bytes.slice(), isEvalSupported: false }).promise;
  const pages: PageText[] = [];
  for (let n = 1; n <= pdf.numPages; n++) {
    const page = await pdf.getPage(n);
    const content = await page.getTextContent();
    const byY = new Map<number, string>();
    let lowestY = Infinity;
    for (const item of content.items) {
      if (!('str' in item) || !item.str) continue;
      const y = Math.round(item.transform[5] * 10) / 10;
      lowestY = Math.min(lowestY, y);
      byY.set(y, (byY.get(y) ?? '') + item.str);
    }
    const ops = await page.getOperatorList();
    const images = ops.fnArray.filter((fn) => fn === 85 /* paintImageXObject */).length;
    pages.push({
      lines: [...byY.entries()].sort((a, b) => b[0] - a[0]).map(([, text]) => text),
      lowestY,
      images,
    });
  }
  await pdf.destroy();
  return pages;
}

const session: ReportSession = {
  id: 's1',
  company: 'Acme / Platform team',
  createdAt: '2026-01-05T15:07:00Z',
  duration: 65,
  aiResponsesCount: 2,
  customInstructions: '  Keep answers short.  ',
  qaRecords: [
    {
      sortOrder: 1,
      question: 'How would you reverse a list?',
      answer:
        'Use **slicing**:\n\n```python\ndef rev(items):\n    return items[::-1]\n```\n\n- O(n) time\n* Works on strings\n\n**Summary**',
    },
    {
      sortOrder: 0,
      question: 'Расскажите о себе',
      answer: 'Я инженер из Zürich. Ελληνικά: καλημέρα. Ünïcödé çava.',
    },
  ],
};

const build = (s: ReportSession, includeScreenshots = false) =>
  buildSessionReport(s, { fonts, includeScreenshots, formatDate: () => 'Jan 5, 2026, 3:07 PM' });

// Each report embeds three fonts: seconds on a loaded machine.
describe('session report', { timeout: 30_000 }, () => {
  it('lays out the heading, figures and every record in order, non-Latin text intact', async () => {
    const report = await build(session);
    expect(report.fileName).toBe('Acme-Platform-team-2026-01-05.pdf');
    const text = (await readPdf(report.bytes)).flatMap((p) => p.lines);
    const expected = [
      'Quillory — Interview Session',
      'Acme / Platform team',
      'Completed: Jan 5, 2026, 3:07 PM',
      'Duration: 1m 05s',
      'AI replies: 2',
      'Q&A pairs: 2',
      'Session instructions',
      'Keep answers short.',
      'Question 1',
      'Расскажите о себе',
      'Я инженер из Zürich. Ελληνικά: καλημέρα. Ünïcödé çava.',
      'Question 2',
      'How would you reverse a list?',
      'Use slicing:',
      'def rev(items):',
      'return items[::-1]',
      '• O(n) time',
      '• Works on strings',
      'Summary',
    ];
    // Each expected line appears, in this order.
    let at = -1;
    for (const line of expected) {
      const found = text.findIndex((l, i) => i > at && l === line);
      expect(found, `"${line}" after line ${at} in ${JSON.stringify(text)}`).toBeGreaterThan(at);
      at = found;
    }
    expect(text.some((l) => l.includes('```') || l.includes('python'))).toBe(false);
  });

  it('continues a code box taller than a page on the next pages without losing a line', async () => {
    const code = Array.from({ length: 150 }, (_, i) => `line ${String(i + 1).padStart(3, '0')}`);
    const tall: ReportSession = {
      id: 's2',
      qaRecords: [
        { question: 'Dump it', answer: `Here:\n\n\`\`\`\n${code.join('\n')}\n\`\`\`\nDone.` },
      ],
    };
    const pages = await readPdf((await build(tall)).bytes);
    expect(pages.length).toBeGreaterThanOrEqual(3);
    for (const page of pages) expect(page.lowestY).toBeGreaterThanOrEqual(LOWEST_BASELINE - 0.1);
    const codeLines = pages.flatMap((p) => p.lines).filter((l) => l.startsWith('line '));
    expect(codeLines).toEqual(code);
    expect(pages.at(-1)!.lines.at(-1)).toBe('Done.');
  });

  it('wraps a long code line inside the box', async () => {
    const long = `const x = [${Array.from({ length: 60 }, (_, i) => i).join(', ')}];`;
    const pages = await readPdf(
      (
        await build({
          id: 's3',
          qaRecords: [{ question: 'Q', answer: `\`\`\`js\n${long}\n\`\`\`` }],
        })
      ).bytes,
    );
    const lines = pages.flatMap((p) => p.lines);
    const start = lines.findIndex((l) => l.startsWith('const x'));
    const wrapped = lines.slice(start, start + 4);
    expect(wrapped.length).toBeGreaterThan(1);
    expect(wrapped.join(' ').replace(/\s+/g, ' ')).toContain('57, 58, 59];');
  });

  it('adds screenshots for administrators only, with a note for an image it cannot embed', async () => {
    const withShots: ReportSession = {
      id: 's4',
      qaRecords: [
        { question: 'Q', answer: 'A', screenshots: [PNG, 'data:image/jpeg;base64,AAAA'] },
      ],
    };
    const admin = await readPdf((await build(withShots, true)).bytes);
    const adminText = admin.flatMap((p) => p.lines);
    expect(adminText).toContain('Screenshots (2)');
    expect(adminText).toContain('Screenshot 1');
    expect(adminText).toContain('[Screenshot 2 — image could not be embedded]');
    expect(admin.reduce((n, p) => n + p.images, 0)).toBe(1);

    const user = await readPdf((await build(withShots, false)).bytes);
    expect(user.flatMap((p) => p.lines).some((l) => l.startsWith('Screenshot'))).toBe(false);
    expect(user.reduce((n, p) => n + p.images, 0)).toBe(0);
  });

  it("embeds a WEBP screenshot through the page's PNG copy, or notes that it could not", async () => {
    const webp: ReportSession = {
      id: 's6',
      qaRecords: [{ question: 'Q', answer: 'A', screenshots: ['data:image/webp;base64,UklGRg=='] }],
    };
    const asPng = async () => Buffer.from(PNG.split(',')[1]!, 'base64');
    const converted = await buildSessionReport(webp, {
      fonts,
      includeScreenshots: true,
      convertImage: asPng,
    });
    expect((await readPdf(converted.bytes)).reduce((n, p) => n + p.images, 0)).toBe(1);
    const unconverted = await readPdf(
      (
        await buildSessionReport(webp, {
          fonts,
          includeScreenshots: true,
          convertImage: async () => null,
        })
      ).bytes,
    );
    expect(unconverted.flatMap((p) => p.lines)).toContain(
      '[Screenshot 1 — image could not be embedded]',
    );
  });

  it('writes a dash for an empty answer and "Unknown date" without a creation date', async () => {
    const text = (
      await readPdf((await build({ id: 's5', qaRecords: [{ question: 'Q', answer: '  ' }] })).bytes)
    ).flatMap((p) => p.lines);
    expect(text).toContain('Completed: Unknown date');
    expect(text).toContain('AI replies: 1');
    expect(text).toContain('—');
  });
});

describe('answer pieces', () => {
  it('cuts at fences, drops a language tag line and keeps a first line that is code', () => {
    const pieces = answerPieces('Intro\r\n```ts\nlet a = 1;\r\n```\nOutro');
    expect(pieces.map((p) => p.code)).toEqual([false, true, false]);
    expect(codeOfPiece(pieces[1]!.text)).toBe('let a = 1;');
    expect(codeOfPiece('\nx = 1\n')).toBe('x = 1');
    expect(codeOfPiece('print(1)\n')).toBe('print(1)');
    expect(answerPieces('   ')).toEqual([{ code: false, text: '—' }]);
  });
});

describe('wrapText', () => {
  const measure = (s: string) => s.length;
  it.each([
    ['fits', 'one two', 10, ['one two']],
    ['breaks at spaces', 'one two three', 8, ['one two', 'three']],
    ['keeps indentation', '    indented code', 20, ['    indented code']],
    ['cuts a word longer than a line', 'abcdefghij', 4, ['abcd', 'efgh', 'ij']],
    ['keeps an empty line', '', 5, ['']],
  ])('%s', (_, text, width, lines) => {
    expect(wrapText(text, measure, width)).toEqual(lines);
  });
});
