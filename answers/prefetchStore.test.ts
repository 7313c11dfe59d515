import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  PREFETCH_PATH,
  createPrefetchStore,
  editDistance,
  normalizePrefetchQuestion,
  prefetchKey,
  prefetchQuestionSimilarity,
  screenshotPrefetchScope,
  type PrefetchBody,
} from './prefetchStore';
import { editDistanceWithin, prepareQuestion, type PreparedQuestion } from './questionSimilarity';
import { createFakeAnswerApi, type FakeAnswerApi } from './testing/fakeAnswerApi';

/** FNV-1a in exact integer arithmetic, as a yardstick for the 32-bit version. */
function referenceKey(text: string): string {
  let hash = 2166136261n;
  for (let i = 0; i < text.length; i += 1) {
    hash = ((hash ^ BigInt(text.charCodeAt(i))) * 16777619n) % 4294967296n;
  }
  return `pf-${text.length}-${hash.toString(36)}`;
}

describe('prefetch keys', () => {
  it.each([
    ['', '', 'pf-1-aa2mbj'],
    ['What is a closure?', '', 'pf-18-1ij3m1p'],
    ['  what IS a   closure ', '', 'pf-18-1ij3m1p'],
    ['Qué es un cierre?', '', 'pf-17-9cmvav'],
    ['Résumé — naïve café', '', 'pf-18-1p37uji'],
    ['Explain 😀 emoji handling', '', 'pf-23-16tvlgx'],
    ['日本語の質問は？', '', 'pf-8-9nnz7w'],
    // A letter outside the basic plane counts as two code units and is lower-cased.
    ['What is 𐐀?', '', 'pf-11-tylj3e'],
    ['What is a closure?', '12:data:image/jpeg;base64,AAAA:AAAA', 'pf-53-10w44qm'],
  ])('%j in scope %j is %s', (question, scope, key) => {
    expect(prefetchKey(question, scope)).toBe(key);
    expect(referenceKey(`${normalizePrefetchQuestion(question)} ${scope}`)).toBe(key);
  });

  it('matches the exact-arithmetic hash on long mixed texts', () => {
    const text = 'Ünïcode 𐐀 mixed with ASCII, digits 123 and CJK 質問 '.repeat(40);
    expect(prefetchKey(text)).toBe(referenceKey(`${normalizePrefetchQuestion(text)} `));
  });

  it('gives the screenshot scope from lengths and edges of the capped list', () => {
    const shot = `data:image/jpeg;base64,${'A'.repeat(100)}END`;
    expect(screenshotPrefetchScope(undefined)).toBe('');
    expect(screenshotPrefetchScope(['  ', ''])).toBe('');
    expect(screenshotPrefetchScope([` ${shot} `])).toBe(
      `${shot.length}:${shot.slice(0, 48)}:${shot.slice(-48)}`,
    );
    const twelve = Array.from({ length: 12 }, (_, i) => `shot-${i}`);
    expect(screenshotPrefetchScope(twelve).split('|')).toHaveLength(10);
    expect(screenshotPrefetchScope(twelve)).toBe(screenshotPrefetchScope(twelve.slice(2)));
  });
});

function levenshteinTable(a: string, b: string): number {
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i += 1) {
    const row = [i];
    for (let j = 1; j <= b.length; j += 1) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      row[j] = Math.min(previous[j]! + 1, row[j - 1]! + 1, previous[j - 1]! + cost);
    }
    previous = row;
  }
  return previous[b.length]!;
}

/** Repeatable random numbers, and texts of a few letters and spaces drawn from them. */
function randomTexts(seed: number) {
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const text = (length: number) =>
    Array.from({ length }, () => 'abc d'[Math.floor(random() * 5)]).join('');
  return { random, text };
}

describe('question similarity', () => {
  it.each([
    ['What is a closure?', 'what is a closure', 1],
    ['', 'anything', 0],
    ['?!', 'what', 0],
    ['abc', 'abd', 2 / 3],
    // word score: 6 shared words of 6 and 8
    ['how would you design a cache', 'how would you design a cache for images', 12 / 14],
    // word order does not matter to the word score
    ['design a cache', 'a cache design', 1],
    // each word pairs once: edit score 1 - 1/5 beats the word score 4/6
    ['a a b', 'a b b', 0.8],
    // containment, capped below 0.75, beats a low edit score
    ['abcdefghijklmnopqr', 'abcdefghijklmnopqrstuvwxyzabcdefghijklmn', 0.6 + 0.15 * (18 / 40)],
    // too short for containment
    ['abcdefghijklmnopq', 'abcdefghijklmnopqrstuvwxyzabcdefghijklmn', 17 / 40],
    ['Qué es un cierre', 'que es un cierre', 1 - 1 / 16],
  ])('%j ~ %j is %f', (a, b, expected) => {
    expect(prefetchQuestionSimilarity(a, b)).toBeCloseTo(expected, 10);
    expect(prefetchQuestionSimilarity(b, a)).toBeCloseTo(expected, 10);
  });

  it('computes the same edit distance as the full table, across block edges', () => {
    const { random, text } = randomTexts(7);
    for (let i = 0; i < 300; i += 1) {
      const a = text(Math.floor(random() * 100));
      const b = random() < 0.5 ? text(Math.floor(random() * 100)) : a.slice(3) + text(4);
      expect(editDistance(a, b), `${a} / ${b}`).toBe(levenshteinTable(a, b));
    }
    const long = 'the quick brown fox jumps over the lazy dog '.repeat(32);
    const changed = long.replace(/o/g, '0').slice(5);
    expect(editDistance(long, changed)).toBe(levenshteinTable(long, changed));
  });

  it('computes a bounded edit distance exactly up to its bound and only a larger number beyond', () => {
    const { random, text: letters } = randomTexts(11);
    /** A few edits (change, drop, add) spread through the text. */
    const edited = (text: string, edits: number) => {
      let out = text;
      for (let e = 0; e < edits; e += 1) {
        const at = Math.floor(random() * (out.length + 1));
        const kind = Math.floor(random() * 3);
        out =
          out.slice(0, at) + (kind === 1 ? '' : letters(1)) + out.slice(at + (kind === 2 ? 0 : 1));
      }
      return out;
    };
    for (let i = 0; i < 200; i += 1) {
      const a = letters(Math.floor(random() * 300));
      const b =
        random() < 0.3 ? letters(Math.floor(random() * 300)) : edited(a, Math.floor(random() * 12));
      const distance = levenshteinTable(a, b);
      for (const max of [0, 1, distance - 1, distance, distance + 1, 40]) {
        if (max < 0) continue;
        const bounded = editDistanceWithin(a, b, max);
        if (distance <= max) expect(bounded, `${a} / ${b} within ${max}`).toBe(distance);
        else expect(bounded, `${a} / ${b} within ${max}`).toBeGreaterThan(max);
      }
    }
  });
});

describe('the prefetch store', () => {
  let fake: FakeAnswerApi;
  let store: ReturnType<typeof createPrefetchStore>;
  const clock = {
    now: () => Date.now(),
    setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
    clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  const body = (focusQuestion: string, extra: Partial<PrefetchBody> = {}): PrefetchBody => ({
    focusQuestion,
    ...extra,
  });
  const settle = () => vi.advanceTimersByTimeAsync(0);

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_750_000_000_000 });
    fake = createFakeAnswerApi();
    store = createPrefetchStore({ api: fake.api, clock });
  });
  afterEach(() => {
    store.clearAllPrefetches();
    vi.useRealTimers();
  });

  it('streams a background answer into its entry and sends the body with its token', async () => {
    const entry = store.startPrefetch(body('  How would you design a cache?  ', { role: 'SRE' }));
    await settle();
    const [request] = fake.to(PREFETCH_PATH);
    expect(request!.body).toEqual({ focusQuestion: 'How would you design a cache?', role: 'SRE' });
    const stream = request!.open();
    // "é" split across two chunks is never shown half.
    const bytes = new TextEncoder().encode('Caché first');
    stream.send(bytes.slice(0, 5));
    await settle();
    expect(entry!.text).toBe('Cach');
    stream.send(bytes.slice(5));
    stream.end();
    await settle();
    expect(entry).toMatchObject({ text: 'Caché first', status: 'done' });
    expect(entry!.finishedAt).toBe(Date.now());
  });

  it('starts nothing for short questions and one request for the same question', async () => {
    expect(store.startPrefetch(body('why js?'))).toBeUndefined();
    const first = store.startPrefetch(body('What is a closure?'));
    const second = store.startPrefetch(body('what is a CLOSURE'));
    await settle();
    expect(second).toBe(first);
    expect(fake.to(PREFETCH_PATH)).toHaveLength(1);
  });

  it('reuses a streaming near-identical question and replaces a partial one', async () => {
    const partial = store.startPrefetch(body('How would you design a rate limiter'));
    await settle();
    const extended = store.startPrefetch(body('How would you design a rate limiter for our API'));
    await settle();
    expect(partial!.status).toBe('aborted');
    expect(fake.requests[0]!.aborted()).toBe(true);
    expect(store.entries()).toEqual([extended]);
    // similarity ≥ 0.95: the same question still being spoken
    const same = store.startPrefetch(body('How would you design a rate limiter for our APIs'));
    expect(same).toBe(extended);
    expect(fake.to(PREFETCH_PATH)).toHaveLength(2);
    // … but only while it is younger than 30 s
    await vi.advanceTimersByTimeAsync(30_001);
    const later = store.startPrefetch(body('How would you design a rate limiter for our APIs'));
    expect(later).not.toBe(extended);
  });

  it('keeps at most four streams, aborting the oldest', async () => {
    const questions = [
      'Explain closures in JavaScript',
      'How does garbage collection work in Java',
      'Describe the CAP theorem with an example',
      'What is the difference between TCP and UDP',
      'Tell me about a conflict with a coworker',
    ];
    const entries = [];
    for (const question of questions) {
      entries.push(store.startPrefetch(body(question))!);
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(entries[0]!.status).toBe('aborted');
    expect(store.entries()).toEqual(entries.slice(1));
    expect(store.entries().every((entry) => entry.status === 'streaming')).toBe(true);
  });

  it('replaces a failed entry on the next start instead of blocking its question', async () => {
    const failed = store.startPrefetch(body('What is a closure?'));
    await settle();
    fake.requests[0]!.refuse(500);
    await settle();
    expect(failed!.status).toBe('error');
    expect(
      store.lookupPrefetch('What is a closure?', { statuses: ['streaming', 'done'] }),
    ).toBeUndefined();
    const retried = store.startPrefetch(body('What is a closure?'));
    await settle();
    expect(retried).not.toBe(failed);
    expect(fake.to(PREFETCH_PATH)).toHaveLength(2);
  });

  it('marks a broken stream as error and an aborted one as aborted, keeping text', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const broken = store.startPrefetch(body('Explain closures in JavaScript'))!;
    const aborted = store.startPrefetch(body('Describe the CAP theorem with an example'))!;
    await settle();
    const [first, second] = fake.requests;
    const a = first!.open();
    const b = second!.open();
    a.send('Closures keep');
    b.send('CAP says');
    await settle();
    a.fail(new TypeError('network error'));
    store.clearPrefetch(aborted.key);
    await settle();
    expect(broken).toMatchObject({ status: 'error', text: 'Closures keep' });
    expect(aborted).toMatchObject({ status: 'aborted', text: 'CAP says' });
    expect(warn).toHaveBeenCalledWith('[prefetch] Background stream error:', expect.any(TypeError));
  });

  it('without a token marks the entry as error and sends nothing', async () => {
    fake.setToken('');
    const entry = store.startPrefetch(body('What is a closure?'));
    await settle();
    expect(entry!.status).toBe('error');
    expect(fake.requests).toHaveLength(0);
  });

  it('looks up by key, then by similarity at the given bar, within scope, status, age and pins', async () => {
    const entry = store.startPrefetch(body('How would you design a URL shortener?'))!;
    await settle();
    // The key of the same question.
    expect(store.lookupPrefetch('how would you design a url shortener')).toBe(entry);
    // A near question: similarity 1 - 2/36 ≈ 0.944 is above 0.92 but below 0.95.
    const near = 'How would you design an URL shortenr';
    const similarity = prefetchQuestionSimilarity(near, entry.question);
    expect(similarity).toBeGreaterThan(0.92);
    expect(similarity).toBeLessThan(0.95);
    expect(store.lookupPrefetch(near)).toBe(entry);
    expect(store.lookupPrefetch(near, { minSimilarity: 0.95 })).toBeUndefined();
    expect(store.lookupPrefetch(near, { scope: 'other' })).toBeUndefined();
    expect(store.lookupPrefetch(near, { statuses: ['done'] })).toBeUndefined();
    expect(store.lookupPrefetch(near, { pinnedQuestions: ['Pinned 1: x'] })).toBeUndefined();
    await vi.advanceTimersByTimeAsync(90_001);
    expect(store.lookupPrefetch(near, { maxAgeMs: 90_000 })).toBeUndefined();
    expect(store.lookupPrefetch(near, { maxAgeMs: 90_002 })).toBe(entry);
  });

  it('skips questions whose length differs by more than 30 %, whatever their words share', async () => {
    const entry = store.startPrefetch(body('design a cache design a cache'))!; // 29 characters
    await settle();
    // 22 characters (24 % shorter) are compared; 14 characters (52 % shorter) are not, although
    // their words alone would score 0.67.
    expect(store.lookupPrefetch('a cache design a cache', { minSimilarity: 0.5 })).toBe(entry);
    expect(store.lookupPrefetch('design a cache', { minSimilarity: 0.1 })).toBeUndefined();
  });

  it('verifies a key hit against the question, so colliding keys never mix questions', async () => {
    const entry = store.startPrefetch(body('What is a closure?'))!;
    await settle();
    // Forge a collision: another question stored under this question's key.
    (entry as { prepared?: PreparedQuestion }).prepared =
      prepareQuestion('something else entirely');
    expect(store.lookupPrefetch('What is a closure?', { minSimilarity: 0.99 })).toBeUndefined();
  });

  it('returns the first stored of two equally similar entries', async () => {
    const first = store.startPrefetch(body('Explain the event loop in Node, please'))!;
    await settle();
    fake.requests[0]!.reply('The loop runs callbacks.');
    await vi.advanceTimersByTimeAsync(10);
    const other = store.startPrefetch(body('Explain the event loop in Nude, please'))!;
    expect(other).not.toBe(first);
    const sought = 'Explain the event loop in Nxde, please';
    expect(prefetchQuestionSimilarity(sought, first.question)).toBe(
      prefetchQuestionSimilarity(sought, other.question),
    );
    expect(store.lookupPrefetch(sought, { minSimilarity: 0.9 })).toBe(first);
  });

  it('sweeps finished entries eight minutes after they finished, never streaming ones', async () => {
    const done = store.startPrefetch(body('Explain closures in JavaScript'))!;
    const streaming = store.startPrefetch(body('Describe the CAP theorem with an example'))!;
    await settle();
    fake.requests[0]!.reply('Closures keep their scope.');
    await settle();
    await vi.advanceTimersByTimeAsync(480_000);
    expect(store.lookupPrefetch(done.question)).toBe(done);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.lookupPrefetch(done.question)).toBeUndefined();
    expect(store.entries()).toEqual([streaming]);
  });

  it('keeps a typed prefetch without pins apart from one with pins', async () => {
    const typed = store.startPrefetch(body('How would you shard the orders table?'))!;
    const pinned = store.startPrefetch(
      body('How would you shard the orders table?', { pinnedQuestions: ['Pinned 1: Scale?'] }),
    )!;
    await settle();
    expect(pinned).not.toBe(typed);
    expect(store.lookupPrefetch(typed.question, { pinnedQuestions: ['Pinned 1: Scale?'] })).toBe(
      pinned,
    );
    expect(store.lookupPrefetch(typed.question)).toBeUndefined(); // replaced under the key
  });

  it('clears one entry by key or question and all entries at once, aborting their streams', async () => {
    const a = store.startPrefetch(body('Explain closures in JavaScript'))!;
    const b = store.startPrefetch(body('Describe the CAP theorem with an example'))!;
    const c = store.startPrefetch(body('What is the difference between TCP and UDP'))!;
    await settle();
    store.clearPrefetch(a.key);
    store.clearPrefetch('describe the cap theorem with an example');
    expect(store.entries()).toEqual([c]);
    store.clearAllPrefetches();
    expect(store.entries()).toEqual([]);
    expect([a.status, b.status, c.status]).toEqual(['aborted', 'aborted', 'aborted']);
    expect(fake.requests.every((request) => request.aborted())).toBe(true);
  });

  it("wakes a follower at the entry's next change, or after its longest wait", async () => {
    const entry = store.startPrefetch(body('Explain closures in JavaScript'))!;
    await settle();
    const stream = fake.requests[0]!.open();
    const woken: string[] = [];
    const follow = (label: string) =>
      void store.nextChange(entry, 28).then(() => woken.push(`${label} at ${Date.now() % 1000}`));

    follow('text');
    stream.send('Closures');
    await settle();
    follow('quiet');
    await vi.advanceTimersByTimeAsync(28);
    follow('end');
    stream.end();
    await settle();
    follow('after the end');
    await settle();
    expect(woken).toEqual(['text at 0', 'quiet at 28', 'end at 28', 'after the end at 28']);

    const other = store.startPrefetch(body('Describe the CAP theorem with an example'))!;
    follow('unused');
    void store.nextChange(other, 28).then(() => woken.push('cleared'));
    store.clearPrefetch(other.key);
    await settle();
    expect(woken.at(-1)).toBe('cleared');
  });
});
