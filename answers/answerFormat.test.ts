import { describe, expect, it } from 'vitest';
import {
  fencedCodeSegment,
  isMarkdownAnswer,
  proseLinePieces,
  proseParagraphs,
  splitMarkdownSegments,
} from './answerFormat';
import { overlayCodeSurfaceVars, overlayGlassVars } from './overlayPalette';

describe('Markdown or prose', () => {
  it.each([
    ['plain words', undefined, false],
    ['a **bold** word', 'small-talk', false],
    ['- a list', 'clarification', false],
    ['plain words', 'coding', true],
    ['plain words', 'brief', true],
    ['plain words', 'something-new', false],
    ['a **bold** word', undefined, true],
    ['a ** word', undefined, false],
    ['```\ncode\n```', undefined, true],
    ['intro\n  - item', undefined, true],
    ['intro\n12. item', undefined, true],
    ['### Heading', undefined, true],
    ['#### Too deep', undefined, false],
    ['> quoted', undefined, true],
    ['-not a bullet', undefined, false],
    ['| a | b |\n|---|:-:|\n| 1 | 2 |', undefined, true],
    ['| a | b | without a delimiter row', undefined, false],
  ])('%j with mode %s is Markdown: %s', (text, mode, markdown) => {
    expect(isMarkdownAnswer(text, mode)).toBe(markdown);
  });
});

describe('Markdown segments', () => {
  it.each([
    ['one line', ['one line']],
    ['no blank\nline at all\n- even with a list', ['no blank\nline at all\n- even with a list']],
    ['first\n\nsecond\n \n\nthird', ['first', 'second', 'third']],
    ['1. one\n\n2. two\n\n3. three', ['1. one\n\n2. two\n\n3. three']],
    ['Intro:\n\n- a\n\n- b\n\nAfter', ['Intro:\n\n- a\n\n- b', 'After']],
    ['1) one\n\n2) two', ['1) one\n\n2) two']],
    [
      '```js\nconst a = 1;\n\nconst b = 2;\n```\n\nDone',
      ['```js\nconst a = 1;\n\nconst b = 2;\n```', 'Done'],
    ],
    ['Text\n\n```\nnever closed\n\nstill code', ['Text', '```\nnever closed\n\nstill code']],
    ['\n\n \n\n', ['\n\n \n\n']],
    ['~~~\na\n\nb\n~~~\n\nc', ['~~~\na\n\nb\n~~~', 'c']],
    ['- a\n\n  more of a\n\n\nNext', ['- a\n\n  more of a', 'Next']],
    ['[x]\n\nb\n\n[x]: https://example.com', ['[x]\n\nb\n\n[x]: https://example.com']],
    ['a\n\u00a0\nb\n\nc', ['a\n\u00a0\nb', 'c']],
    ['a\n\n    code\n\n    ', ['a\n\n    code\n\n    ']],
    ['a\n\nb\n\n', ['a', 'b']],
    ['```js\nx\n```\n\n- a\n\n- b', ['```js\nx\n```', '- a\n\n- b']],
    ['- a\n\n  ```js\n  x\n  ```\n\n- b', ['- a\n\n  ```js\n  x\n  ```\n\n- b']],
  ])('%j', (text, segments) => {
    expect(splitMarkdownSegments(text)).toEqual(segments);
  });

  // What these draw is held against the Markdown parser's drawing in the renderer's tests; this
  // table shows which forms take the short way at all.
  it.each([
    ['```ts\nconst a = 1;\n```', { language: 'ts', code: 'const a = 1;' }],
    ['```ts\nopen\n', { language: 'ts', code: 'open' }],
    ['~~~~ c++ main\na\n\n~~~\n~~~~~  ', { language: 'c++', code: 'a\n\n~~~' }],
    ['```\n```', { language: '', code: '' }],
    ['```js\nb\n```\nafter', null],
    ['  ```js\nb\n```', null],
    ['```a&amp;b\nc', null],
    ['```x`y\nc', null],
    ['```\r\nc', null],
    ['Code:\n```\nc\n```', null],
  ])('%j as one code block', (segment, expected) => {
    expect(fencedCodeSegment(segment)).toEqual(expected);
  });
});

describe('prose', () => {
  it('keeps underscores inside words as text and italicises marked words', () => {
    expect(proseLinePieces('call user_account_id now')).toEqual([
      { kind: 'text', text: 'call user_account_id now' },
    ]);
    expect(proseLinePieces('an _emphasis_ and *this*')).toEqual([
      { kind: 'text', text: 'an ' },
      { kind: 'italic', text: 'emphasis' },
      { kind: 'text', text: ' and ' },
      { kind: 'italic', text: 'this' },
    ]);
  });

  it('reads inline code before bold and bold before italics', () => {
    expect(proseLinePieces('use `a*b` then **bold** and *it*')).toEqual([
      { kind: 'text', text: 'use ' },
      { kind: 'code', text: 'a*b' },
      { kind: 'text', text: ' then ' },
      { kind: 'bold', text: 'bold' },
      { kind: 'text', text: ' and ' },
      { kind: 'italic', text: 'it' },
    ]);
  });

  it('drops heading marks and splits paragraphs at blank lines', () => {
    expect(proseParagraphs('## Title\nline one\nline two\n\n\n  second  \n\n')).toEqual([
      'Title\nline one\nline two',
      'second',
    ]);
  });
});

describe('overlay palette', () => {
  it.each([
    [0, 'dark', 'rgba(26, 21, 17, 0.300)'],
    [100, 'dark', 'rgba(26, 21, 17, 0.920)'],
    [75, 'dark', 'rgba(26, 21, 17, 0.765)'],
    [75, 'light', 'rgba(242, 238, 229, 0.800)'],
    [250, 'light', 'rgba(242, 238, 229, 0.940)'],
  ] as const)('strength %d in the %s theme fills the plate with %s', (strength, theme, fill) => {
    expect(overlayGlassVars(strength, theme)['--overlay-plate-fill']).toBe(fill);
  });

  it('keeps the code surface independent of the strength', () => {
    expect(overlayCodeSurfaceVars('dark', 0)).toEqual(overlayCodeSurfaceVars('dark', 100));
    expect(overlayCodeSurfaceVars('light', 50)).toEqual({
      '--velmo-code-block-bg': 'rgba(20, 16, 12, 0.08)',
      '--velmo-code-block-border': 'rgba(40, 30, 20, 0.14)',
      '--velmo-code-text': '#0f172a',
    });
  });
});
