/**
 * Splits code into the pieces the overlay styles differently: comments, punctuation and the
 * rest. Code is shown in one colour, so only those two kinds are kept from the highlighter.
 */
import './manualMode';
import Prism from 'prismjs';
import 'prismjs/components/prism-typescript';
import 'prismjs/components/prism-jsx';
import 'prismjs/components/prism-python';
import 'prismjs/components/prism-java';
import 'prismjs/components/prism-c';
import 'prismjs/components/prism-cpp';
import 'prismjs/components/prism-csharp';
import 'prismjs/components/prism-go';
import 'prismjs/components/prism-rust';
import 'prismjs/components/prism-kotlin';
import 'prismjs/components/prism-swift';
import 'prismjs/components/prism-ruby';
import 'prismjs/components/prism-sql';
import 'prismjs/components/prism-bash';
import 'prismjs/components/prism-json';
import 'prismjs/components/prism-yaml';

export type CodeTokenKind = 'comment' | 'punctuation' | 'plain';

export interface CodeToken {
  kind: CodeTokenKind;
  text: string;
}

const ALIASES: Record<string, string> = {
  js: 'javascript',
  ts: 'typescript',
  py: 'python',
  sh: 'bash',
  shell: 'bash',
  cs: 'csharp',
  'c++': 'cpp',
  golang: 'go',
  rs: 'rust',
  kt: 'kotlin',
  rb: 'ruby',
  yml: 'yaml',
};

function grammarFor(language: string): Prism.Grammar | undefined {
  const name = language.toLowerCase();
  return Prism.languages[ALIASES[name] ?? name];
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

/** The code's pieces; code in a language the highlighter lacks is one plain piece. */
export function codeTokens(code: string, language: string): CodeToken[] {
  const grammar = grammarFor(language);
  if (!grammar || code === '') return code ? [{ kind: 'plain', text: code }] : [];
  return flatten(Prism.tokenize(code, grammar), 'plain', []);
}

/** The code's pieces line by line, a piece that runs over a line break cut there. */
export function codeTokenLines(code: string, language: string): CodeToken[][] {
  const lines: CodeToken[][] = [[]];
  for (const token of codeTokens(code, language)) {
    token.text.split('\n').forEach((text, i) => {
      if (i > 0) lines.push([]);
      if (text) lines[lines.length - 1]!.push({ kind: token.kind, text });
    });
  }
  return lines;
}
