import { describe, expect, it } from 'vitest';
import {
  capDocumentText,
  documentCutMessage,
  documentDateLabel,
  joinPdfPages,
  MAX_DOCUMENT_TEXT_CHARS,
  normaliseExtractedText,
  resumeFileProblem,
  titleFromFileName,
  wordCount,
} from './documentText';

describe('normaliseExtractedText', () => {
  it.each([
    [
      'trailing spaces, runs and five blank lines',
      'Alice  Smith   \n\n\n\n\n\nEngineer\t \n',
      'Alice Smith\n\nEngineer',
    ],
    ['NULs anywhere', 'Py\0thon\0', 'Python'],
    ['spaces and tabs after a line break', 'a\n \t b', 'a\nb'],
    ['three line breaks become two', 'a\n\n\nb', 'a\n\nb'],
    ['two line breaks stay', 'a\n\nb', 'a\n\nb'],
    ['non-breaking spaces count as horizontal', 'a\u00a0\u00a0b', 'a b'],
    ['carriage returns are not horizontal space', 'a \r\nb', 'a \r\nb'],
    ['only whitespace', ' \n\t\n ', ''],
  ])('%s', (_, input, expected) => {
    expect(normaliseExtractedText(input)).toBe(expected);
  });
});

describe('files', () => {
  it.each([
    [{ name: 'cv.pdf', size: 10 }, null],
    [{ name: 'CV.PDF', size: 10 }, null],
    [{ name: 'cv.Docx', size: 10 }, null],
    [{ name: 'cv', size: 10 }, 'Upload a PDF or DOCX resume.'],
    [{ name: 'cv.pdf.txt', size: 10 }, 'Upload a PDF or DOCX resume.'],
    [{ name: 'cv.pdf', size: 10485759 }, null],
    [{ name: 'cv.pdf', size: 10485760 }, 'Resume files must be smaller than 10 MB.'],
    [{ name: 'cv.txt', size: 10485760 }, 'Resume files must be smaller than 10 MB.'],
  ])('%o → %s', (file, problem) => {
    expect(resumeFileProblem(file)).toBe(problem);
  });

  it('titles lose a final .pdf or .docx in any case', () => {
    expect(titleFromFileName('Resume 2026.PDF')).toBe('Resume 2026');
    expect(titleFromFileName('notes.docx.DOCX')).toBe('notes.docx');
    expect(titleFromFileName('plain')).toBe('plain');
  });
});

describe('text', () => {
  it('joins PDF items with spaces or line ends and pages with a blank line', () => {
    const pages = [
      [
        { str: 'Jane', hasEOL: false },
        { str: 'Doe', hasEOL: true },
      ],
      [{ str: 'Page two', hasEOL: false }],
    ];
    expect(joinPdfPages(pages)).toBe('Jane Doe\n\n\nPage two ');
    expect(normaliseExtractedText(joinPdfPages(pages))).toBe('Jane Doe\n\nPage two');
  });

  it('cuts text longer than the stored limit and says so', () => {
    const long = 'x'.repeat(MAX_DOCUMENT_TEXT_CHARS + 5);
    expect(capDocumentText(long)).toEqual({ text: 'x'.repeat(MAX_DOCUMENT_TEXT_CHARS), cut: true });
    expect(capDocumentText('short')).toEqual({ text: 'short', cut: false });
    expect(documentCutMessage(long.length)).toBe(
      'Only the first 50,000 of 50,005 characters were kept.',
    );
  });

  it('counts words and labels dates', () => {
    expect(wordCount('  one two\n three\t')).toBe(3);
    expect(wordCount('   ')).toBe(0);
    expect(documentDateLabel('2026-01-05T12:00:00')).toBe('Jan 5, 2026');
    expect(documentDateLabel('not a date')).toBe('Recent');
    expect(documentDateLabel(null)).toBe('Recent');
  });
});
