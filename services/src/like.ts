// LIKE and ILIKE patterns as the backend's database reads them: "%" any run of characters, "_"
// one character, a backslash takes the next character literally. ILIKE lower-cases both sides for
// every script, not only ASCII (SQLite's own LIKE folds ASCII letters only). The matcher works in
// time proportional to text times pattern, so no pattern can make a request run away.
export class LikePatternError extends Error {}

/** A compiled pattern: code points to match, with ANY for "%" and ONE for "_". */
type Token = string | typeof ANY | typeof ONE;
const ANY = Symbol('%');
const ONE = Symbol('_');

const cache = new Map<string, Token[]>();
const CACHE_LIMIT = 500;

export function compileLike(pattern: string, ignoreCase: boolean): Token[] {
  const key = `${ignoreCase ? 'i' : 's'}${pattern}`;
  const hit = cache.get(key);
  if (hit) return hit;
  const chars = [...(ignoreCase ? pattern.toLowerCase() : pattern)];
  const tokens: Token[] = [];
  for (let i = 0; i < chars.length; i++) {
    const ch = chars[i]!;
    if (ch === '\\') {
      if (i + 1 === chars.length)
        throw new LikePatternError('LIKE pattern must not end with escape character');
      tokens.push(chars[++i]!);
    } else if (ch === '%') {
      if (tokens[tokens.length - 1] !== ANY) tokens.push(ANY);
    } else tokens.push(ch === '_' ? ONE : ch);
  }
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(key, tokens);
  return tokens;
}

function matches(tokens: Token[], text: string[]): boolean {
  let t = 0;
  let p = 0;
  let star = -1; // pattern position after the last "%" seen
  let resume = 0; // text position that "%" is to swallow up to next
  while (t < text.length) {
    const tok = tokens[p];
    if (p < tokens.length && (tok === ONE || tok === text[t])) {
      t++;
      p++;
    } else if (tok === ANY) {
      star = ++p;
      resume = t;
    } else if (star >= 0) {
      p = star;
      t = ++resume;
    } else return false;
  }
  while (tokens[p] === ANY) p++;
  return p === tokens.length;
}

/** The SQL function behind LIKE and ILIKE filters: 1 for a match, 0 for none, null for null. */
export function likeMatch(value: unknown, pattern: unknown, ignoreCase: unknown): number | null {
  if (value === null || value === undefined || pattern === null || pattern === undefined)
    return null;
  const fold = ignoreCase === 1;
  const text = String(value);
  return matches(compileLike(String(pattern), fold), [...(fold ? text.toLowerCase() : text)])
    ? 1
    : 0;
}
