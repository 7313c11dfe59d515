/**
 * Answer benchmark: prints figures, asserts nothing.
 *
 *   npx tsx answers/bench/answersBench.ts [--before <git revision>] [--lookup-only] [rounds]
 *
 * 1. Prefetch lookup among 4 entries of 1400 characters (a near question that hits, and one that
 *    misses), beside the same lookup scored with a plain edit-distance table; with --before, also
 *    beside the prefetch store as it was at that revision, the two taking turns.
 * 2. Answer pressed → first answer text in the store the overlay draws from, against the local
 *    product-API stand-in in its own process (first token after 350 ms): with a ready prefetch,
 *    without one, and the stand-in's own time to first byte from a plain fetch as the yardstick.
 */
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { register } from 'node:module';
import { createServer } from 'node:net';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { parseArgs } from 'node:util';
import { JSDOM } from 'jsdom';

const ROOT = resolve(import.meta.dirname, '../..');
const { values: options, positionals } = parseArgs({
  options: { before: { type: 'string' }, 'lookup-only': { type: 'boolean', default: false } },
  allowPositionals: true,
});
const ROUNDS = Number(positionals[0] ?? '15');
const load = () => `load average ${loadavg()[0]!.toFixed(1)}`;

function percentile(values: readonly number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
}
const ms = (value: number) => `${value.toFixed(value < 1 ? 3 : 1)} ms`;
const summary = (values: readonly number[]) =>
  `median ${ms(percentile(values, 50))}, p95 ${ms(percentile(values, 95))}, max ${ms(Math.max(...values))}`;

// The interface modules read their build settings and a page when they load.
const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost/' });
Object.assign(globalThis, {
  window: dom.window,
  document: dom.window.document,
  navigator: dom.window.navigator,
  HTMLElement: dom.window.HTMLElement,
  Element: dom.window.Element,
  Node: dom.window.Node,
  MutationObserver: dom.window.MutationObserver,
  IS_REACT_ACT_ENVIRONMENT: false,
  // This benchmark passes its own product-API client; the page's own is never used.
  __QUILLORY_BUILD_SETTINGS__: {
    productWebOrigin: 'http://127.0.0.1',
    apiBase: '',
    publicWebUrl: '',
    backendUrl: 'http://127.0.0.1',
    backendPublicKey: '',
    speechHost: '127.0.0.1',
    speechModel: '',
    updateEndpoint: '',
    updatePublicKey: '',
  },
});

async function freePort(): Promise<number> {
  return new Promise((ok) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => ok(port));
    });
  });
}

function waitForLine(child: ChildProcess, line: string): Promise<void> {
  return new Promise((ok, fail) => {
    let out = '';
    child.stdout!.on('data', (data) => {
      out += data;
      if (out.includes(line)) ok();
    });
    child.on('exit', (code) => fail(new Error(`services exited with ${code}`)));
  });
}

// Style sheets are the bundler's business; here they load as empty modules.
register(
  `data:text/javascript,${encodeURIComponent(
    `export async function load(url, context, next) {
      if (url.endsWith('.css')) return { format: 'module', source: '', shortCircuit: true };
      return next(url, context);
    }`,
  )}`,
);

async function main() {
  await lookupBench();
  if (options['lookup-only']) return;
  const data = mkdtempSync(join(tmpdir(), 'quillory-answers-bench-'));
  const [web, backend, speech] = [await freePort(), await freePort(), await freePort()];
  const services = spawn(
    join(ROOT, 'services/node_modules/.bin/tsx'),
    [join(ROOT, 'services/src/main.ts')],
    {
      env: {
        ...process.env,
        QUILLORY_SERVICES_DATA: data,
        QUILLORY_WEB_PORT: String(web),
        QUILLORY_BACKEND_PORT: String(backend),
        QUILLORY_SPEECH_PORT: String(speech),
        QUILLORY_ANSWER_FIRST_TOKEN_MS: '350',
      },
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  );
  try {
    await waitForLine(services, 'services ready');
    const settings = JSON.parse(readFileSync(join(data, 'build-settings.json'), 'utf8'));
    await firstTextBench(`http://127.0.0.1:${web}`, `http://127.0.0.1:${backend}`, data, settings);
  } finally {
    services.kill();
    rmSync(data, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------------------------------------

/** The source tree at a revision, unpacked under build/ (so that it finds node_modules). */
function sourceTreeAt(revision: string): string {
  const tree = join(ROOT, 'build', `answers-bench-${revision.replace(/\W/g, '_')}`);
  rmSync(tree, { recursive: true, force: true });
  mkdirSync(tree, { recursive: true });
  const archive = execFileSync(
    'git',
    ['archive', revision, 'answers', 'common', 'overlay_windows', 'audio', 'account'],
    { cwd: ROOT, maxBuffer: 256 * 1024 * 1024 },
  );
  execFileSync('tar', ['-x', '-C', tree], { input: archive });
  return tree;
}

async function lookupBench() {
  const { normalizePrefetchQuestion } = await import('../questionSimilarity');
  const { createFakeAnswerApi } = await import('../testing/fakeAnswerApi');
  type StoreModule = typeof import('../prefetchStore');
  // Each question draws on its own words, as four different questions would.
  const vocabulary = ['cache', 'shard', 'replica', 'queue', 'latency', 'index', 'stream', 'token'];
  const words = (seed: number, count: number) => {
    let x = seed;
    return Array.from({ length: count }, () => {
      x = (x * 1103515245 + 12345) % 2147483648;
      return `${vocabulary[(x >> 8) % vocabulary.length]}${seed}`;
    }).join(' ');
  };
  const questions = [1, 2, 3, 4].map((seed) => `Q${seed} ${words(seed, 400)}`.slice(0, 1400));
  const filledStore = async ({ createPrefetchStore }: StoreModule) => {
    const store = createPrefetchStore({
      api: createFakeAnswerApi().api,
      clock: { now: () => Date.now(), setTimeout, clearTimeout: (h) => clearTimeout(h as never) },
    });
    for (const question of questions) store.startPrefetch({ focusQuestion: question });
    await new Promise((r) => setTimeout(r, 10));
    return store;
  };
  const before = options.before;
  const tree = before ? sourceTreeAt(before) : '';
  const stores = [
    ...(before
      ? [
          {
            label: `at ${before}`,
            store: await filledStore(
              (await import(join(tree, 'answers/prefetchStore.ts'))) as StoreModule,
            ),
          },
        ]
      : []),
    { label: before ? 'now' : 'store', store: await filledStore(await import('../prefetchStore')) },
  ];
  // The same question heard slightly differently: a few dozen edits spread through it.
  const hit = questions[2]!.replace(/token3/g, 'tokens3').slice(0, 1400);
  const miss = `Q9 ${words(9, 400)}`.slice(0, 1400);

  // The yardstick: the same scan with a full edit-distance table per entry.
  const table = (a: string, b: string) => {
    let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
    for (let i = 1; i <= a.length; i += 1) {
      const row = [i];
      for (let j = 1; j <= b.length; j += 1) {
        row[j] = Math.min(
          previous[j]! + 1,
          row[j - 1]! + 1,
          previous[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1),
        );
      }
      previous = row;
    }
    return previous[b.length]!;
  };
  const tableLookup = (question: string) => {
    const sought = normalizePrefetchQuestion(question);
    let best = 0;
    for (const entry of questions) {
      const other = normalizePrefetchQuestion(entry);
      best = Math.max(best, 1 - table(sought, other) / Math.max(sought.length, other.length));
    }
    return best;
  };

  /** Wall time of each call, and the process's CPU time per call over all of them. */
  const time = (fn: () => unknown, rounds: number, into: { times: number[]; cpuMs: number }) => {
    const cpu = process.cpuUsage();
    for (let i = 0; i < rounds; i += 1) {
      const start = performance.now();
      fn();
      into.times.push(performance.now() - start);
    }
    const used = process.cpuUsage(cpu);
    into.cpuMs += (used.user + used.system) / 1000;
  };
  console.log(`Prefetch lookup, 4 entries of 1400 characters (${load()})`);
  for (const { label, store } of stores) {
    const found = store.lookupPrefetch(hit, { minSimilarity: 0.9 })?.question === questions[2];
    const missed = store.lookupPrefetch(miss, { minSimilarity: 0.9 }) === undefined;
    console.log(`  ${label}: near question found ${found}, far question missed ${missed}`);
  }
  const figures = stores.map(() => ({
    hit: { times: [] as number[], cpuMs: 0 },
    miss: { times: [] as number[], cpuMs: 0 },
  }));
  // Turns of 100 lookups, the stores alternating, so that both see the same load.
  for (let turn = 0; turn < 8; turn += 1) {
    stores.forEach(({ store }, i) => {
      time(() => store.lookupPrefetch(hit, { minSimilarity: 0.9 }), 100, figures[i]!.hit);
      time(() => store.lookupPrefetch(miss, { minSimilarity: 0.9 }), 100, figures[i]!.miss);
    });
  }
  const tableTimes = { times: [] as number[], cpuMs: 0 };
  time(() => tableLookup(hit), 10, tableTimes);
  stores.forEach(({ label }, i) => {
    for (const kind of ['hit', 'miss'] as const) {
      const { times, cpuMs } = figures[i]![kind];
      console.log(
        `  ${`${label}, ${kind}`.padEnd(24)} ${summary(times)}; CPU ${ms(cpuMs / times.length)} per lookup`,
      );
    }
  });
  console.log(
    `  full-table yardstick (hit) ${summary(tableTimes.times)}; CPU ${ms(tableTimes.cpuMs / 10)} per lookup`,
  );
  const [first, last] = [figures[0]!, figures.at(-1)!];
  console.log(
    `  yardstick / store, medians: ${(percentile(tableTimes.times, 50) / percentile(last.hit.times, 50)).toFixed(0)}×`,
  );
  if (stores.length === 2) {
    const ratio = (kind: 'hit' | 'miss') =>
      (percentile(last[kind].times, 50) / percentile(first[kind].times, 50)).toFixed(2);
    console.log(`  now / before, medians: hit ${ratio('hit')}, miss ${ratio('miss')} (${load()})`);
  }
  console.log();
  for (const { store } of stores) store.clearAllPrefetches();
  if (tree) rmSync(tree, { recursive: true, force: true });
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

async function firstTextBench(
  origin: string,
  backendOrigin: string,
  data: string,
  settings: { backendPublicKey: string },
) {
  const { createInterviewStore } = await import('../../audio/interviewStore');
  const { createSafeStorage } = await import('../../common/persistedStorage');
  const { liveRuntime } = await import('../../common/liveRuntime');
  const { createTurnTracer } = await import('../../common/turnTracer');
  const { createAnswerEngine } = await import('../answerEngine');
  const { createPrefetchStore } = await import('../prefetchStore');

  const adminToken = readFileSync(join(data, 'admin-token'), 'utf8').trim();
  await fetch(`${origin}/__admin/users`, {
    method: 'POST',
    headers: { 'x-admin-token': adminToken, 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'bench@example.com', password: 'bench-password' }),
  });
  const session = (await (
    await fetch(`${backendOrigin}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: settings.backendPublicKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'bench@example.com', password: 'bench-password' }),
    })
  ).json()) as { access_token: string };
  const token = session.access_token;
  const api = {
    getCachedAccessToken: async () => token,
    apiFetch: (path: string | Request, init: RequestInit = {}) => {
      const headers = new Headers(init.headers);
      headers.set('Authorization', `Bearer ${token}`);
      return fetch(`${origin}${String(path)}`, { ...init, headers });
    },
  };
  const interview = createInterviewStore({
    storage: createSafeStorage(() => undefined),
    runtime: liveRuntime,
    persistIntervalMs: 0,
  });
  const prefetch = createPrefetchStore({ api, clock: liveRuntime });
  const engine = createAnswerEngine({
    interview,
    api,
    prefetch,
    clock: liveRuntime,
    tracer: createTurnTracer(),
    answerModelPreference: () => 'gpt-4',
  });
  const firstText = async (question: string) => {
    interview.getState().setCurrentSuggestion('');
    const start = performance.now();
    let seen = NaN;
    const stop = interview.subscribe((state) => {
      if (Number.isNaN(seen) && state.session.currentSuggestion) seen = performance.now() - start;
    });
    await engine.getSuggestion({ focusOverride: question });
    stop();
    return seen;
  };
  const plainFirstByte = async (question: string) => {
    const start = performance.now();
    const response = await api.apiFetch('/api/ai/answer', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ focusQuestion: question, answerModel: 'gpt-4' }),
    });
    const reader = response.body!.getReader();
    await reader.read();
    const elapsed = performance.now() - start;
    await reader.cancel();
    return elapsed;
  };

  const withPrefetch: number[] = [];
  const without: number[] = [];
  const yardstick: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const question = `Round ${round}: how would you design a rate limiter for our public API?`;
    engine.primePrefetch(question);
    const entry = prefetch.lookupPrefetch(question);
    while (entry && entry.status === 'streaming') await new Promise((r) => setTimeout(r, 20));
    withPrefetch.push(await firstText(question));
    without.push(await firstText(`Round ${round}: explain closures in JavaScript with an example`));
    yardstick.push(await plainFirstByte(`Round ${round}: explain hoisting in JavaScript`));
  }
  console.log(`Answer pressed → first text shown, ${ROUNDS} rounds, stand-in first token 350 ms`);
  console.log(`  ready prefetch       ${summary(withPrefetch)}`);
  console.log(`  no prefetch          ${summary(without)}`);
  console.log(`  plain fetch, 1st byte ${summary(yardstick)}`);
  console.log(
    `  no prefetch − plain first byte, medians: ${ms(percentile(without, 50) - percentile(yardstick, 50))}`,
  );
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
