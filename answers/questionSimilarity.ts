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
  const text = `${normalizePrefetchQuestion(question)} ${scope}`;
  return `pf-${text.length}-${fnv1a32(text).toString(36)}`;
}

const peqScratch = new Map<number, Int32Array>();

/**
 * Levenshtein distance over UTF-16 code units, bit-parallel over blocks of 32 rows (Myers'
 * algorithm in Hyyrö's block form): a few word operations per character pair of 32, so two
 * texts of 1400 characters take tens of microseconds rather than two million table cells.
 */
export function editDistance(a: string, b: string): number {
  if (a === b) return 0;
  // A shared start and end cost nothing: only the middle that differs is compared.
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
  if (start > 0 || end > 0) {
    a = a.slice(start, a.length - end);
    b = b.slice(start, b.length - end);
  }
  if (a.length === 0) return b.length;
  if (b.length === 0) return a.length;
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

function wordScore(x: string, y: string): number {
  const first = x.split(' ').filter(Boolean);
  const second = y.split(' ').filter(Boolean);
  if (first.length === 0 || second.length === 0) return 0;
  const unpaired = new Map<string, number>();
  for (const word of first) unpaired.set(word, (unpaired.get(word) ?? 0) + 1);
  let pairs = 0;
  for (const word of second) {
    const left = unpaired.get(word) ?? 0;
    if (left > 0) {
      unpaired.set(word, left - 1);
      pairs += 1;
    }
  }
  return (2 * pairs) / (first.length + second.length);
}

const countScratch = new Map<number, number>();

/**
 * A lower bound of the edit distance from the characters alone: every edit removes at most one
 * surplus character of one text and supplies at most one missing character of the other.
 */
function editDistanceLowerBound(a: string, b: string): number {
  countScratch.clear();
  for (let i = 0; i < a.length; i += 1) {
    const code = a.charCodeAt(i);
    countScratch.set(code, (countScratch.get(code) ?? 0) + 1);
  }
  for (let i = 0; i < b.length; i += 1) {
    const code = b.charCodeAt(i);
    countScratch.set(code, (countScratch.get(code) ?? 0) - 1);
  }
  let surplus = 0;
  let missing = 0;
  for (const count of countScratch.values()) {
    if (count > 0) surplus += count;
    else missing -= count;
  }
  return Math.max(surplus, missing);
}

/**
 * How alike two normalised questions are. Below `floor` the result may be any lower value: callers
 * that only care about scores from a bar upwards skip the edit distance where it cannot matter.
 */
export function normalizedSimilarity(x: string, y: string, floor = 0): number {
  if (x === '' || y === '') return 0;
  if (x === y) return 1;
  const long = Math.max(x.length, y.length);
  const cheap = Math.max(containmentScore(x, y), wordScore(x, y));
  // The edit score can be no better than the length difference (or the character counts)
  // allow; when that stays below the cheap scores or the bar, the distance cannot change the
  // answer.
  const editCeiling = 1 - Math.abs(x.length - y.length) / long;
  if (editCeiling <= cheap || editCeiling < floor) return cheap;
  if (floor > cheap && 1 - editDistanceLowerBound(x, y) / long < floor) return cheap;
  return Math.max(cheap, 1 - editDistance(x, y) / long);
}

/** How alike two questions are, 0 to 1: the best of containment, edit and shared-word scores. */
export function prefetchQuestionSimilarity(a: string, b: string): number {
  return normalizedSimilarity(normalizePrefetchQuestion(a), normalizePrefetchQuestion(b));
}
