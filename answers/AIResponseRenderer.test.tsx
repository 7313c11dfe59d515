// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import Markdown from 'react-markdown';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openExternal } from '../overlay_windows/desktopBridge';
import {
  AIResponseRenderer,
  COPIED_FEEDBACK_MS,
  MarkdownBlock,
  type AIResponseRendererProps,
} from './AIResponseRenderer';

vi.mock('react-markdown', async (importOriginal) => {
  const actual = await importOriginal<typeof import('react-markdown')>();
  return { ...actual, default: vi.fn(actual.default) };
});
vi.mock('../overlay_windows/desktopBridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../overlay_windows/desktopBridge')>()),
  openExternal: vi.fn(async () => {}),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

function render(props: AIResponseRendererProps): HTMLElement {
  act(() => root.render(<AIResponseRenderer {...props} />));
  return host.querySelector('.qa-answer')!;
}

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  vi.mocked(Markdown).mockClear();
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe('AIResponseRenderer', () => {
  it('draws code boxes for blocks and inline code for one-liners without a language', () => {
    const answer = render({
      content: 'Use `map` here.\n\n```python\nprint(1)  # one\n```\n\n```\na\nb\n```',
      mode: 'coding',
    });
    expect(answer.dataset.format).toBe('markdown');
    expect([...answer.querySelectorAll('.qa-inline-code')].map((e) => e.textContent)).toEqual([
      'map',
    ]);
    const boxes = [...answer.querySelectorAll('.qa-code-box pre')].map((e) => e.textContent);
    expect(boxes).toEqual(['print(1)  # one', 'a\nb']);
    expect(answer.querySelector('.qa-code-comment')!.textContent).toBe('# one');
    expect(answer.querySelector('.qa-code-punctuation')!.textContent).toBe('(');
  });

  it('copies the code and shows "Copied" for 1400 ms', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const answer = render({ content: '```ts\nconst a = 1;\n```', mode: 'coding' });
    const button = answer.querySelector('button')!;
    expect(button.getAttribute('aria-label')).toBe('Copy code');
    await act(async () => button.click());
    expect(writeText).toHaveBeenCalledWith('const a = 1;');
    expect(button.textContent).toBe('Copied');
    expect(button.getAttribute('aria-label')).toBe('Code copied');
    await act(async () => vi.advanceTimersByTime(COPIED_FEEDBACK_MS - 1));
    expect(button.textContent).toBe('Copied');
    await act(async () => vi.advanceTimersByTime(1));
    expect(button.textContent).toBe('Copy');
  });

  it('renders no raw HTML and opens links only in the browser', () => {
    const answer = render({
      content:
        '**Hi** <img src=x onerror="alert(1)"><script>bad()</script>\n\n[site](https://example.com) [local](javascript:alert(1))',
    });
    expect(answer.querySelector('img, script')).toBeNull();
    const [site, local] = [...answer.querySelectorAll('a')];
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    act(() => site!.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(openExternal).toHaveBeenCalledWith('https://example.com');
    act(() => local!.click());
    expect(openExternal).toHaveBeenCalledTimes(1);
    expect(local!.hasAttribute('href')).toBe(false);
  });

  it('draws prose by mode: bold words in semibold, snake_case kept whole, headings unmarked', () => {
    const answer = render({
      content: '## Hi\nI use **Go** and user_account_id.\n\nSecond',
      mode: 'small-talk',
      overlayTone: 'light',
    });
    expect(answer.dataset.format).toBe('prose');
    expect(answer.className).toContain('qa-answer-light');
    expect([...answer.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      'HiI use Go and user_account_id.',
      'Second',
    ]);
    expect(answer.querySelector('strong')!.textContent).toBe('Go');
    expect(answer.querySelector('em')).toBeNull();
    expect(answer.querySelectorAll('p')[0]!.querySelector('br')).not.toBeNull();
    expect(answer.style.getPropertyValue('--velmo-code-text')).toBe('#0f172a');
  });

  it('keeps a list with blank lines between its items as one list', () => {
    const answer = render({ content: 'Steps:\n\n1. one\n\n2. two\n\n3. three', mode: 'standard' });
    expect(answer.querySelectorAll('ol')).toHaveLength(1);
    expect(answer.querySelectorAll('li')).toHaveLength(3);
  });

  it('reads GitHub flavoured Markdown: tables, task lists, struck text, bare links', () => {
    const answer = render({
      content: '| a | b |\n|---|--:|\n| 1 | 2 |\n\n- [x] done ~~not~~\n\nSee www.example.com',
      mode: 'standard',
    });
    expect([...answer.querySelectorAll('th, td')].map((cell) => cell.textContent)).toEqual([
      'a',
      'b',
      '1',
      '2',
    ]);
    expect(answer.querySelector('li input[type="checkbox"]')).not.toBeNull();
    expect(answer.querySelector('del')!.textContent).toBe('not');
    expect(answer.querySelector('a')!.textContent).toBe('www.example.com');
  });

  it('while an answer grows, parses only its last segment again', () => {
    const first = 'First paragraph with **bold** text.';
    const text = (tail: string) => `${first}\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n${tail}`;
    render({ content: text('Grow'), mode: 'standard' });
    const calls = () => vi.mocked(Markdown).mock.calls.map(([props]) => props.children);
    expect(calls()).toEqual([first, '| a | b |\n|---|---|\n| 1 | 2 |', 'Grow']);
    vi.mocked(Markdown).mockClear();
    render({ content: text('Growing'), mode: 'standard' });
    render({ content: text('Growing answer'), mode: 'standard' });
    expect(calls()).toEqual(['Growing', 'Growing answer']);
  });

  it('draws an answer that arrives whole a screenful first and the rest after that is painted', async () => {
    vi.useFakeTimers();
    const paragraphs = Array.from({ length: 8 }, (_, i) => `Part ${i}: ${'word '.repeat(30)}`);
    const answer = render({ content: paragraphs.join('\n\n'), mode: 'coding' });
    const drawn = () => [...answer.querySelectorAll('.qa-segment')].map((s) => s.textContent);
    const first = drawn();
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThan(paragraphs.length);
    expect(first).toEqual(paragraphs.slice(0, first.length).map((p) => p.trim()));
    await act(async () => vi.advanceTimersByTime(50));
    expect(drawn()).toEqual(paragraphs.map((p) => p.trim()));

    // A stream's small steps draw in full at once.
    vi.mocked(Markdown).mockClear();
    const next = `${paragraphs.join('\n\n')}\n\nOne more.`;
    expect(render({ content: next, mode: 'coding' }).textContent).toContain('One more.');
    expect(vi.mocked(Markdown).mock.calls.map(([props]) => props.children)).toEqual(['One more.']);
  });

  describe('draws a growing answer as one piece would be drawn, at every length', () => {
    /** The markup without the white space React leaves between blocks (it draws nothing). */
    const markup = (nodes: Iterable<Node>) => {
      const holder = document.createElement('div');
      for (const node of nodes) holder.append(node.cloneNode(true));
      const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
      const blank: Text[] = [];
      while (walker.nextNode()) {
        const node = walker.currentNode as Text;
        if (node.textContent!.trim() === '' && !node.parentElement!.closest('pre'))
          blank.push(node);
      }
      for (const node of blank) node.remove();
      return holder.innerHTML;
    };

    it.each([
      [
        'code, table and prose',
        '**Idea:** a map.\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nDone.',
      ],
      [
        'loose lists and an item in two paragraphs',
        'Steps:\n\n1. one\n\n   more on one\n\n2. two\n\n- x\n- y\n\nAfter',
      ],
      [
        'lists and indented code after code blocks',
        '```py\nx\n```\n\n- a\n\n- b\n\n```\ny\n```\n\n    indented\n\n1. a\n\n   ```\n   z\n   ```\n\n2. b\n\nEnd',
      ],
      ['a code block in a list item', '- item\n\n  ```js\n  x()\n\n  y()\n  ```\n\n- next\n\nEnd'],
      [
        'fences without a language, with more words, and not fences at all',
        '```\nplain\n```\ntext after\n\n```python title\nx\n  ```  \n\n```a`b\n\nok',
      ],
      ['a tilde fence', '~~~py\nx = 1\n\ny = 2\n~~~\n\nText'],
      [
        'fences ending in spaces, empty, indented, closed early or with odd info',
        '```go  \nx\n   \n\n  \n```\n\n```\n```\n\n  ```c++ main\n  a\n ```\n\n```js\nb\n```\nafter\n\n```a&amp;b\nc\n```\n\n~~~ x`y\nd\n~~~~ \n\n```\r\ne\r\n```',
      ],
      ['a longer fence around a shorter one', '````md\n```\n\ninner\n````\n\nend'],
      ['indented code over blank lines', 'Para\n\n    code a\n\n\n    code b\n \n    c\n\nEnd'],
      [
        'fences after tabs',
        '- a\n\n\t```\n\tx\n\n\ty\n\t```\n\n```\nb\n\t```\n\nstill b\n```\n\nok',
      ],
      ['a fence four spaces in', '1. a\n\n    ```\n    x\n\n    y\n    ```\n\nok'],
      ['a definition used above it', 'See [docs][d].\n\nMore\n\n[d]: https://example.com\n\nEnd'],
      ['a footnote', 'Text[^1].\n\nMore\n\n[^1]: A note.'],
      ['an HTML comment over a blank line', 'Before\n\n<!-- note\n\nstill -->\n\nAfter'],
      ['a line of a no-break space', 'line one\n\\u00a0\nline two\n\nnext'],
      ['heading, quotes and a rule', '## Head\n\n> quote\n\n> again\n\n---\n\n* a\n\n* b'],
    ])('%s', (_name, input) => {
      const text = input.replace('\\u00a0', '\u00a0');
      const reference = document.createElement('div');
      const referenceRoot = createRoot(reference);
      try {
        for (let end = 1; end <= text.length; end += 1) {
          const cut = text.slice(0, end);
          const answer = render({ content: cut, mode: 'coding' });
          act(() => referenceRoot.render(<MarkdownBlock text={cut} />));
          const drawn = markup([...answer.children].flatMap((segment) => [...segment.childNodes]));
          expect(drawn, JSON.stringify(cut)).toBe(markup(reference.childNodes));
        }
      } finally {
        act(() => referenceRoot.unmount());
      }
    });
  });
});
