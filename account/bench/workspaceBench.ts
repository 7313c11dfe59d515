/**
 * Workspace data layer figures against the local backend stand-in, through the real backend
 * client: loading 500 sessions with their question counts into a store, and a change written by
 * one window's client reaching another window's store through the change feed.
 *
 *   npx tsx account/bench/workspaceBench.ts
 */
import { performance } from 'node:perf_hooks';

// The interface's modules read their build settings from a value the bundler defines; the stand-in
// gives its own addresses to every client made here, so empty settings do.
Object.assign(globalThis, { __QUILLORY_BUILD_SETTINGS__: {} });
const { signedInClient, startStandIn, workspaceFor } = await import('../testing/standIn');

const SESSIONS = 500;
const RUNS = 10;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
};
const fmt = (ms: number) => `${ms.toFixed(1)} ms`;

async function main() {
  const svc = await startStandIn();
  try {
    const writer = await signedInClient(svc, 'bench@example.com');
    const rows = Array.from({ length: SESSIONS }, (_, i) => ({
      company: `Company ${i}`,
      role: 'Engineer',
      duration: 600,
      transcript: [{ id: `t${i}`, role: 'user', text: 'Hello there' }],
    }));
    const { data, error } = await writer.client.from('history_logs').insert(rows).select('id');
    if (error) throw error;
    const qna = (data as Array<{ id: string }>).flatMap(({ id }) =>
      [0, 1, 2].map((n) => ({
        history_log_id: id,
        question: `Q${n}`,
        answer: `A${n}`,
        sort_order: n,
      })),
    );
    for (let i = 0; i < qna.length; i += 500) {
      const inserted = await writer.client.from('session_qna').insert(qna.slice(i, i + 500));
      if (inserted.error) throw inserted.error;
    }

    // Loading 500 sessions, beside a plain read of the same rows without counts or the store.
    const loads: number[] = [];
    const plain: number[] = [];
    const counted: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const store = workspaceFor(writer);
      let t = performance.now();
      await store.getState().ensureHistory();
      loads.push(performance.now() - t);
      if (store.getState().history.length !== SESSIONS) throw new Error('not all sessions loaded');
      if (store.getState().history[0]!.aiResponsesCount !== 3) throw new Error('counts missing');
      t = performance.now();
      await writer.client.from('history_logs').select('*').eq('user_id', writer.userId);
      plain.push(performance.now() - t);
      t = performance.now();
      await writer.client
        .from('history_logs')
        .select('*, questions:session_qna(count)')
        .eq('user_id', writer.userId);
      counted.push(performance.now() - t);
    }

    // A change written through one window's client, seen in another window's store.
    const otherWindow = await signedInClient(svc, 'bench@example.com');
    const store = workspaceFor(otherWindow);
    await store.getState().ensureCurrentUser();
    await store.getState().ensureHistory();
    const stop = store.getState().startWorkspaceSync(otherWindow.userId);
    const pushes: number[] = [];
    try {
      await new Promise((resolve) => setTimeout(resolve, 1500)); // the channel joins
      for (let run = 0; run < RUNS + 1; run++) {
        const company = `Pushed ${run}`;
        const t = performance.now();
        const arrived = new Promise<void>((resolve) => {
          const unsubscribe = store.subscribe((s) => {
            if (s.history.some((h) => h.company === company)) {
              unsubscribe();
              resolve();
            }
          });
        });
        await writer.client.from('history_logs').insert({ company, role: 'x' });
        await arrived;
        if (run > 0) pushes.push(performance.now() - t); // the first warms the path
      }
    } finally {
      stop();
    }

    console.log(
      `Sessions loaded into the store (${SESSIONS}, with question counts), median of ${RUNS}: ${fmt(median(loads))}`,
    );
    console.log(
      `  beside a plain read of the same rows without counts: ${fmt(median(plain))} (ratio ${(median(loads) / median(plain)).toFixed(2)})`,
    );
    console.log(`  beside the same read with counts, without the store: ${fmt(median(counted))}`);
    console.log(
      `Change written in one window → other window's store updated, median of ${RUNS}: ${fmt(median(pushes))} (includes the insert's own round trip)`,
    );
  } finally {
    await svc.stop();
  }
}

void main().then(
  () => process.exit(0),
  (error: unknown) => {
    console.error(error);
    process.exit(1);
  },
);
