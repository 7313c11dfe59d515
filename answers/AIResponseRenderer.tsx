/**
 * Draws an answer in the live overlay: Markdown (GitHub flavoured, cut into segments so that a
 * growing answer redraws only its last one) or plain prose, by the answer's mode and text. Code
 * blocks get the overlay's code surface and a Copy button. Model output never becomes raw HTML,
 * and a link never navigates the overlay: it opens in the default browser or stays inert.
 */
import { copyText } from '../common/clipboard';
import {
  memo,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { unified, type Processor } from 'unified';
import { openExternal } from '../overlay_windows/desktopBridge';
import {
  fencedCodeSegment,
  isMarkdownAnswer,
  proseLinePieces,
  proseParagraphs,
  splitMarkdownSegments,
} from './answerFormat';
import { codeTokenLines, type CodeToken } from './highlight/codeTokens';
import { overlayCodeSurfaceVars, type OverlayTone } from './overlayPalette';
import './aiResponse.css';

export interface AIResponseRendererProps {
  content: string;
  variant?: 'overlay';
  mode?: string | null;
  overlayTone?: OverlayTone;
  /** Background strength 0–100. */
  overlayOpacity?: number;
}

/** How long "Copied" shows after the Copy button is pressed. */
export const COPIED_FEEDBACK_MS = 1400;

/**
 * About a screenful of Markdown that one render parses anew. An answer that arrives whole (a
 * prefetched one) shows its first screen at once and the rest right after that is painted, so
 * the first lines never wait for the whole answer to be parsed; a stream's steps are far smaller.
 */
export const REVEAL_CHARS_PER_RENDER = 600;

const EXTERNAL_LINK = /^(?:https?:|mailto:)/i;

function textOf(children: ReactNode): string {
  if (typeof children === 'string' || typeof children === 'number') return String(children);
  if (Array.isArray(children)) return children.map(textOf).join('');
  return '';
}

function CopyIcon({ copied }: { copied: boolean }) {
  return (
    <svg
      width="12"
      height="12"
      viewBox="0 0 24 24"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth="2.5"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {copied ? (
        <path d="M20 6 9 17l-5-5" />
      ) : (
        <>
          <rect x="9" y="9" width="13" height="13" rx="2" />
          <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
        </>
      )}
    </svg>
  );
}

const sameTokens = (a: readonly CodeToken[], b: readonly CodeToken[]) =>
  a.length === b.length &&
  a.every((token, i) => token.kind === b[i]!.kind && token.text === b[i]!.text);

/**
 * One line of code, a block of its own: while a code block grows, the lines above the last stay
 * as they are, neither drawn again nor laid out again.
 */
const CodeLine = memo(
  function CodeLine({ tokens, end }: { tokens: readonly CodeToken[]; end: string }) {
    return (
      <span className="qa-code-line">
        {tokens.map((token, i) =>
          token.kind === 'plain' ? (
            token.text
          ) : (
            <span key={i} className={`qa-code-${token.kind}`}>
              {token.text}
            </span>
          ),
        )}
        {end}
      </span>
    );
  },
  (before, now) => before.end === now.end && sameTokens(before.tokens, now.tokens),
);

export function CodeBox({ code, language }: { code: string; language: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const lines = useMemo(() => codeTokenLines(code, language), [code, language]);
  const onCopy = () => {
    copyText(code).then(
      () => {
        if (timer.current) clearTimeout(timer.current);
        setCopied(true);
        timer.current = setTimeout(() => setCopied(false), COPIED_FEEDBACK_MS);
      },
      () => {
        // A refused copy leaves the button as it was.
      },
    );
  };
  return (
    <div className="qa-code-box">
      <button
        type="button"
        className="qa-code-copy"
        aria-label={copied ? 'Code copied' : 'Copy code'}
        onClick={onCopy}
      >
        <CopyIcon copied={copied} />
        {copied ? 'Copied' : 'Copy'}
      </button>
      <pre className="qa-code-pre">
        <code>
          {lines.map((tokens, i) => (
            <CodeLine key={i} tokens={tokens} end={i < lines.length - 1 ? '\n' : ''} />
          ))}
        </code>
      </pre>
    </div>
  );
}

/** A code element as Markdown hands it over: a box, or inline code for one line without a language. */
function CodeElement({ text, language }: { text: string; language: string | undefined }) {
  if (!language && !text.includes('\n')) return <code className="qa-inline-code">{text}</code>;
  return <CodeBox code={text.replace(/\n$/, '')} language={language ?? 'javascript'} />;
}

const MARKDOWN_COMPONENTS: Components = {
  // The code element decides between a box and inline code.
  pre: ({ children }) => <>{children}</>,
  code: ({ className, children }) => (
    <CodeElement
      text={textOf(children)}
      language={/(?:^|\s)language-(\S+)/.exec(className ?? '')?.[1]}
    />
  ),
  a: ({ href, children }) => {
    const target = href && EXTERNAL_LINK.test(href) ? href : null;
    return (
      <a
        href={target ?? undefined}
        className="qa-link"
        onClick={(event) => {
          event.preventDefault();
          if (target) void openExternal(target);
        }}
      >
        {children}
      </a>
    );
  },
  // Images from an answer are not fetched; their text stands in.
  img: ({ alt }) => (alt ? <span className="qa-image-alt">{alt}</span> : null),
};

/**
 * GitHub flavoured Markdown's parser extensions, built once. The Markdown component sets up its
 * parser for every text it draws, and remark-gfm builds these anew each time: about half of what
 * parsing a short segment of a growing answer cost.
 */
const GFM_EXTENSIONS = Object.entries(unified().use(remarkGfm).freeze().data()) as [
  string,
  unknown[],
][];

function remarkGfmBuiltOnce(this: Processor) {
  const data = this.data() as Record<string, unknown[] | undefined>;
  for (const [key, extensions] of GFM_EXTENSIONS) data[key] = [...(data[key] ?? []), ...extensions];
}

const REMARK_PLUGINS = [remarkGfmBuiltOnce];

/** Markdown text drawn with the overlay's elements, in one piece. */
export function MarkdownBlock({ text }: { text: string }) {
  return (
    <Markdown remarkPlugins={REMARK_PLUGINS} components={MARKDOWN_COMPONENTS} skipHtml>
      {text}
    </Markdown>
  );
}

/**
 * One segment: drawn again only when its own text changes. A segment that is one code block
 * (what grows longest in a coding answer) skips the Markdown parser and draws what it would.
 */
const MarkdownSegment = memo(function MarkdownSegment({ text }: { text: string }) {
  const fence = fencedCodeSegment(text);
  return (
    <div className="qa-segment">
      {fence ? (
        // Markdown hands a block's code over with a closing line break, and no language as none.
        <CodeElement
          text={fence.code && `${fence.code}\n`}
          language={fence.language || undefined}
        />
      ) : (
        <MarkdownBlock text={text} />
      )}
    </div>
  );
});

/** Runs `callback` once the frame after this moment has been painted; returns a cancel. */
function afterNextPaint(callback: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (typeof requestAnimationFrame !== 'function') {
    timer = setTimeout(callback, 0);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(callback, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * The segments to draw now: those drawn last time unchanged, then new or changed ones up to
 * about `REVEAL_CHARS_PER_RENDER` characters (at least one). The rest follow after the next paint.
 */
function useRevealedSegments(segments: readonly string[]): readonly string[] {
  const drawn = useRef<readonly string[]>([]);
  const [, revealMore] = useReducer((n: number) => n + 1, 0);
  let end = 0;
  // What the last commit drew only sets how much is drawn now; the effect below always goes on
  // to the whole answer, so a render that is thrown away cannot leave anything undrawn.
  // eslint-disable-next-line react-hooks/refs
  while (end < segments.length && segments[end] === drawn.current[end]) end += 1;
  for (let budget = REVEAL_CHARS_PER_RENDER; end < segments.length && budget > 0; end += 1) {
    budget -= segments[end]!.length;
  }
  const shown = end === segments.length ? segments : segments.slice(0, end);
  const complete = shown === segments;
  useEffect(() => {
    drawn.current = shown;
    return complete ? undefined : afterNextPaint(revealMore);
  });
  return shown;
}

function ProseLine({ line }: { line: string }) {
  return (
    <>
      {proseLinePieces(line).map((piece, i) => {
        if (piece.kind === 'code')
          return (
            <code key={i} className="qa-inline-code">
              {piece.text}
            </code>
          );
        if (piece.kind === 'bold') return <strong key={i}>{piece.text}</strong>;
        if (piece.kind === 'italic') return <em key={i}>{piece.text}</em>;
        return piece.text;
      })}
    </>
  );
}

function Prose({ text }: { text: string }) {
  const paragraphs = useMemo(() => proseParagraphs(text), [text]);
  return (
    <>
      {paragraphs.map((paragraph, i) => (
        <p key={i} className="qa-paragraph">
          {paragraph.split('\n').map((line, j) => (
            <span key={j}>
              {j > 0 && <br />}
              <ProseLine line={line} />
            </span>
          ))}
        </p>
      ))}
    </>
  );
}

export function AIResponseRenderer({
  content,
  mode,
  overlayTone = 'dark',
  overlayOpacity = 80,
}: AIResponseRendererProps) {
  const markdown = useMemo(() => isMarkdownAnswer(content, mode), [content, mode]);
  const segments = useRevealedSegments(
    useMemo(() => (markdown ? splitMarkdownSegments(content) : []), [markdown, content]),
  );
  const style = useMemo(
    () => overlayCodeSurfaceVars(overlayTone, overlayOpacity) as CSSProperties,
    [overlayTone, overlayOpacity],
  );
  return (
    <div
      className={`qa-answer qa-answer-${overlayTone}`}
      style={style}
      data-format={markdown ? 'markdown' : 'prose'}
    >
      {markdown ? (
        segments.map((segment, i) => <MarkdownSegment key={i} text={segment} />)
      ) : (
        <Prose text={content} />
      )}
    </div>
  );
}
