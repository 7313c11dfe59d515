// Table reads the workspace makes, through the real backend client against the stand-in (in this
// process), run as `npm run bench:tables`: the session list of a user with 500 sessions and their
// question counts, and with each session's first question, beside the same list alone; one
// session's questions in order.
// Figures are printed; nothing is asserted.
import { startTestServices } from '../test/helpers.ts';

const SESSIONS = Number(process.env.BENCH_SESSIONS ?? 500);
const QUESTIONS = 5;
const RUNS = 10;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

async function timed(run: () => PromiseLike<{ error: unknown; data: unknown }>): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < RUNS + 1; i++) {
    const started = performance.now();
    const { error } = await run();
    if (error) throw new Error(JSON.stringify(error));
    if (i > 0) times.push(performance.now() - started); // the first run warms up
  }
  return times;
}

async function main() {
  const svc = await startTestServices();
  try {
    const { client } = await svc.signIn();
    const logs = await client
      .from('history_logs')
      .insert(Array.from({ length: SESSIONS }, (_, i) => ({ company: `Company ${i}` })))
      .select('id');
    if (logs.error) throw new Error(logs.error.message);
    const qna = logs.data.flatMap(({ id }) =>
      Array.from({ length: QUESTIONS }, (_, k) => ({
        history_log_id: id,
        question: `Question ${k}`,
        answer: 'An answer of a few words.',
        sort_order: QUESTIONS - 1 - k,
      })),
    );
    const inserted = await client.from('session_qna').insert(qna);
    if (inserted.error) throw new Error(inserted.error.message);

    const plain = await timed(() => client.from('history_logs').select('*'));
    const counted = await timed(() =>
      client.from('history_logs').select('*, questions:session_qna(count)'),
    );
    const firstQuestions = await timed(() =>
      client
        .from('history_logs')
        .select('*, session_qna(*)')
        .order('sort_order', { referencedTable: 'session_qna' })
        .limit(1, { referencedTable: 'session_qna' }),
    );
    const one = logs.data[0]!.id;
    const detail = await timed(() =>
      client
        .from('history_logs')
        .select('*, session_qna(*)')
        .eq('id', one)
        .order('sort_order', { referencedTable: 'session_qna' }),
    );
    console.log(`${SESSIONS} sessions, ${QUESTIONS} questions each; median of ${RUNS} reads`);
    console.log(`  session list without counts        ${median(plain).toFixed(1)} ms`);
    console.log(
      `  session list with question counts  ${median(counted).toFixed(1)} ms (ratio ${(median(counted) / median(plain)).toFixed(2)})`,
    );
    console.log(
      `  session list with each first question ${median(firstQuestions).toFixed(1)} ms (ratio ${(median(firstQuestions) / median(plain)).toFixed(2)})`,
    );
    console.log(`  one session with ordered questions ${median(detail).toFixed(1)} ms`);
  } finally {
    await svc.stop();
  }
}

await main();
