/**
 * Splits code into the pieces the overlay styles differently: comments, punctuation and the
 * rest. Code is shown in one colour, so only those two kinds are kept from the highlighter.
 *
 * The highlighter is loaded when code is first shown, not with the page: evaluating its grammars
 * takes tens of milliseconds that a new window (the live overlay, opened while the user waits)
 * would otherwise spend before its first frame. Until it is there, code is one plain piece, and
 * code boxes draw again once it has come (`useHighlighterLoaded`).
 */
import { useSyncExternalStore } from 'react';
import type Prism from 'prismjs';

type Highlighter = typeof import('./grammars');

export type CodeTokenKind = 'comment' | 'punctuation' | 'plain';

export interface CodeToken {
  kind: CodeTokenKind;
  text: string;
}

let highlighter: Highlighter | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

/** Loads the highlighter once; a failed load leaves code plain and is tried again next time. */
export function loadHighlighter(): Promise<void> {
  loading ??= import('./grammars').then(
    (loaded) => {
      highlighter = loaded;
      for (const listener of listeners) listener();
    },
    (error: unknown) => {
      loading = null;
      console.warn('[Highlight] the code highlighter did not load:', error);
    },
  );
  return loading;
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};
const isLoaded = () => highlighter !== null;

/** Whether the highlighter is loaded; a component using it draws again when it comes. */
export function useHighlighterLoaded(): boolean {
  return useSyncExternalStore(subscribe, isLoaded, isLoaded);
}

function kindOf(token: Prism.Token, inherited: CodeTokenKind): CodeTokenKind {
  const aliases = Array.isArray(token.alias) ? token.alias : token.alias ? [token.alias] : [];
  const types = [token.type, ...aliases];
  if (types.includes('comment')) return 'comment';
  if (types.includes('punctuation')) return 'punctuation';
  return inherited;
}

function flatten(stream: Prism.TokenStream, kind: CodeTokenKind, out: CodeToken[]): CodeToken[] {
  if (typeof stream === 'string') {
    const last = out[out.length - 1];
    if (last && last.kind === kind) last.text += stream;
    else if (stream) out.push({ kind, text: stream });
  } else if (Array.isArray(stream)) {
    for (const item of stream) flatten(item, kind, out);
  } else {
    flatten(stream.content, kindOf(stream, kind), out);
  }
  return out;
}

/**
 * The code's pieces; code in a language the highlighter lacks, or shown before the highlighter
 * has loaded (which this starts), is one plain piece.
 */
export function codeTokens(code: string, language: string): CodeToken[] {
  if (code === '') return [];
  if (!highlighter) void loadHighlighter();
  const stream = highlighter?.tokenize(code, language);
  return stream ? flatten(stream, 'plain', []) : [{ kind: 'plain', text: code }];
}
