/**
 * How alike two spoken questions are, and the key a question is stored under: both work on the
 * normalised question (lower case, letters, digits and single spaces), so that letter case,
 * punctuation and spacing never make two questions different.
 */

/**
 * Lower case, without anything but letters, digits and white space, white space runs collapsed
 * and trimmed (so that "What is X ?" and "what is x" are the same question).
 */
export function normalizePrefetchQuestion(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** 32-bit FNV-1a over UTF-16 code units. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

/** The store key of a question in a screenshot scope. */
export function prefetchKey(question: string, scope = ''): string {
  return normalizedPrefetchKey(normalizePrefetchQuestion(question), scope);
}

/** The store key of a question already normalised. */
export function normalizedPrefetchKey(normalized: string, scope = ''): string {
  const text = `${normalized} ${scope}`;
  return `pf-${text.length}-${fnv1a32(text).toString(36)}`;
}

/** The two texts without the start and end they share (which cost nothing). */
function withoutSharedEnds(a: string, b: string): [string, string] {
  let start = 0;
  while (start < a.length && start < b.length && a.charCodeAt(start) === b.charCodeAt(start)) {
    start += 1;
  }
  let end = 0;
  while (
    end < a.length - start &&
    end < b.length - start &&
    a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)
  ) {
    end += 1;
  }
  return start > 0 || end > 0
    ? [a.slice(start, a.length - end), b.slice(start, b.length - end)]
    : [a, b];
}

/**
 * Levenshtein distance over UTF-16 code units, bit-parallel over blocks of 32 rows (Myers'
 * algorithm in Hyyrö's block form): a few word operations per character pair of 32, so two
 * texts of 1400 characters take tens of microseconds rather than two million table cells.
 */
export function editDistance(a: string, b: string): number {
  if (a === b) return 0;
  [a, b] = withoutSharedEnds(a, b);
  if (a.length === 0) return b.length;
  if (b.length === 0) return a.length;
  return bitParallelDistance(a, b);
}

/**
 * The edit distance when it is at most `max`; otherwise some number above `max`. Close texts
 * follow only the diagonals a path of `max` edits can reach, so the cost grows with the edits
 * rather than with the texts' lengths.
 */
export function editDistanceWithin(a: string, b: string, max: number): number {
  if (a === b) return 0;
  [a, b] = withoutSharedEnds(a, b);
  if (Math.abs(a.length - b.length) > max) return max + 1;
  if (a.length === 0) return b.length;
  if (b.length === 0) return a.length;
  const bitParallelWork =
    Math.max(a.length, b.length) * Math.ceil(Math.min(a.length, b.length) / 32);
  return (max + 1) * (max + 1) <= bitParallelWork
    ? diagonalDistance(a, b, max)
    : bitParallelDistance(a, b);
}

/**
 * Ukkonen's diagonal form (furthest reach per diagonal, Landau and Vishkin): for each number of
 * edits d, how far along each diagonal (column minus row) d edits reach, sliding over matching
 * characters for free. Returns `max + 1` when d edits do not reach the end.
 */
function diagonalDistance(a: string, b: string, max: number): number {
  const n = a.length;
  const m = b.length;
  const offset = max + 1;
  const unreached = -2;
  let previous = new Int32Array(2 * max + 3).fill(unreached);
  let current = new Int32Array(2 * max + 3).fill(unreached);
  for (let d = 0; d <= max; d += 1) {
    const low = Math.max(-d, -n);
    const high = Math.min(d, m);
    for (let k = low; k <= high; k += 1) {
      let i =
        d === 0
          ? 0
          : Math.max(
              previous[k + offset]! + 1,
              previous[k + 1 + offset]! + 1,
              previous[k - 1 + offset]!,
            );
      i = Math.min(i, n, m - k);
      while (i < n && i + k < m && a.charCodeAt(i) === b.charCodeAt(i + k)) i += 1;
      current[k + offset] = i;
      if (k === m - n && i === n) return d;
    }
    [previous, current] = [current, previous];
  }
  return max + 1;
}

const peqScratch = new Map<number, Int32Array>();

function bitParallelDistance(a: string, b: string): number {
  // The pattern runs down the columns; the shorter text makes fewer blocks.
  const [pattern, text] = a.length <= b.length ? [a, b] : [b, a];
  const m = pattern.length;
  const blocks = Math.ceil(m / 32);
  peqScratch.clear();
  for (let i = 0; i < m; i += 1) {
    const code = pattern.charCodeAt(i);
    let masks = peqScratch.get(code);
    if (!masks) {
      masks = new Int32Array(blocks);
      peqScratch.set(code, masks);
    }
    masks[i >> 5]! |= 1 << (i & 31);
  }
  const none = new Int32Array(blocks);
  const pv = new Int32Array(blocks).fill(-1);
  const mv = new Int32Array(blocks);
  const lastBit = (m - 1) & 31;
  let score = m;
  for (let j = 0; j < text.length; j += 1) {
    const peq = peqScratch.get(text.charCodeAt(j)) ?? none;
    // Row 0 of the table counts up by one per column.
    let hin = 1;
    for (let k = 0; k < blocks; k += 1) {
      let eq = peq[k]!;
      const pvk = pv[k]!;
      const mvk = mv[k]!;
      const hinNeg = hin < 0 ? 1 : 0;
      const xv = eq | mvk;
      eq |= hinNeg;
      const xh = ((((eq & pvk) + pvk) | 0) ^ pvk) | eq;
      let ph = mvk | ~(xh | pvk);
      let mh = pvk & xh;
      const bit = k === blocks - 1 ? lastBit : 31;
      const hout = ((ph >>> bit) & 1) - ((mh >>> bit) & 1);
      ph = (ph << 1) | (hin > 0 ? 1 : 0);
      mh = (mh << 1) | hinNeg;
      pv[k] = mh | ~(xv | ph);
      mv[k] = ph & xv;
      hin = hout;
    }
    score += hin;
  }
  return score;
}

function containmentScore(x: string, y: string): number {
  const short = Math.min(x.length, y.length);
  const long = Math.max(x.length, y.length);
  if (short < 18) return 0;
  if (!x.includes(y) && !y.includes(x)) return 0;
  return Math.min(0.75, 0.6 + (0.15 * short) / long);
}

/** A normalised question with the counts its comparisons need, worked out once. */
export interface PreparedQuestion {
  normalized: string;
  words: ReadonlyMap<string, number>;
  wordCount: number;
  characters: ReadonlyMap<number, number>;
}

function countsOf<T>(items: Iterable<T>): Map<T, number> {
  const counts = new Map<T, number>();
  for (const item of items) counts.set(item, (counts.get(item) ?? 0) + 1);
  return counts;
}

export function prepareQuestion(normalized: string): PreparedQuestion {
  const words = normalized.split(' ').filter(Boolean);
  const codes: number[] = [];
  for (let i = 0; i < normalized.length; i += 1) codes.push(normalized.charCodeAt(i));
  return {
    normalized,
    words: countsOf(words),
    wordCount: words.length,
    characters: countsOf(codes),
  };
}

/** Shared words (each pairs once) over all words. */
function wordScore(x: PreparedQuestion, y: PreparedQuestion): number {
  if (x.wordCount === 0 || y.wordCount === 0) return 0;
  let pairs = 0;
  for (const [word, count] of x.words) pairs += Math.min(count, y.words.get(word) ?? 0);
  return (2 * pairs) / (x.wordCount + y.wordCount);
}

/**
 * A lower bound of the edit distance from the characters alone: every edit removes at most one
 * surplus character of one text and supplies at most one missing character of the other.
 */
function editDistanceLowerBound(x: PreparedQuestion, y: PreparedQuestion): number {
  let surplus = 0;
  let missing = 0;
  for (const [code, count] of x.characters) {
    const difference = count - (y.characters.get(code) ?? 0);
    if (difference > 0) surplus += difference;
    else missing -= difference;
  }
  for (const [code, count] of y.characters) {
    if (!x.characters.has(code)) missing += count;
  }
  return Math.max(surplus, missing);
}

/**
 * How alike two normalised questions are. Below `floor` the result may be any lower value: callers
 * that only care about scores from a bar upwards skip the edit distance where it cannot matter.
 */
export function normalizedSimilarity(x: string, y: string, floor = 0): number {
  return preparedSimilarity(prepareQuestion(x), prepareQuestion(y), floor);
}

/** `normalizedSimilarity` of questions prepared beforehand. */
export function preparedSimilarity(
  first: PreparedQuestion,
  second: PreparedQuestion,
  floor = 0,
): number {
  const x = first.normalized;
  const y = second.normalized;
  if (x === '' || y === '') return 0;
  if (x === y) return 1;
  const long = Math.max(x.length, y.length);
  const cheap = Math.max(containmentScore(x, y), wordScore(first, second));
  // The edit score can be no better than the length difference (or the character counts)
  // allow; when that stays below the cheap scores or the bar, the distance cannot change the
  // answer.
  const editCeiling = 1 - Math.abs(x.length - y.length) / long;
  if (editCeiling <= cheap || editCeiling < floor) return cheap;
  if (floor > cheap && 1 - editDistanceLowerBound(first, second) / long < floor) return cheap;
  // Only a distance that lifts the edit score to the cheap score or the bar matters.
  const bar = Math.max(cheap, floor);
  const distance = editDistanceWithin(x, y, Math.ceil((1 - bar) * long));
  return Math.max(cheap, 1 - distance / long);
}

/** How alike two questions are, 0 to 1: the best of containment, edit and shared-word scores. */
export function prefetchQuestionSimilarity(a: string, b: string): number {
  return normalizedSimilarity(normalizePrefetchQuestion(a), normalizePrefetchQuestion(b));
}
