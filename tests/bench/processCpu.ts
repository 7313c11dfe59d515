// CPU use of the application's process tree (the shell and its web-engine helpers), read from
// /proc, for the benchmarks that measure what idling and listening cost.
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

const TICKS_PER_SECOND = 100;
/** Processes that ended within a measurement, whatever they were. */
const ENDED = 'ended processes/all';

/** What a process of the application is: the shell, or the web engine's process type. */
function processRole(pid: number): string {
  try {
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    const type = args.find((a) => a.startsWith('--type='))?.slice('--type='.length);
    const utility = args.find((a) => a.startsWith('--utility-sub-type='))?.split('=')[1];
    // Renderers are forked from the zygote and keep its command line.
    if (type === 'zygote') return 'renderer';
    return type ? (utility ?? type) : 'shell';
  } catch {
    return 'gone';
  }
}

/** Numbered threads of one kind (pool workers, rasterizers) count as one. */
function threadName(stat: string): string {
  return stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[0-9]+$/, '#');
}

/**
 * CPU seconds (user + system) of each thread of a process tree, named "role/thread", and of each
 * process's ended children (as `ENDED`): the engine starts short-lived helper processes that would
 * otherwise go uncounted.
 */
function treeCpuSeconds(root: number): Map<string, { key: string; seconds: number }> {
  const parents = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid: number): boolean => {
    for (let p: number | undefined = pid; p && p > 1; p = parents.get(p))
      if (p === root) return true;
    return false;
  };
  const byThread = new Map<string, { key: string; seconds: number }>();
  for (const pid of parents.keys()) {
    if (!inTree(pid)) continue;
    const role = processRole(pid);
    let tasks: string[];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ');
      const seconds = (Number(fields[13]) + Number(fields[14])) / TICKS_PER_SECOND;
      byThread.set(`${pid}/ended`, { key: ENDED, seconds });
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const key = `${role}/${threadName(stat)}`;
        const seconds = (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
        byThread.set(`${pid}/${tid}`, { key, seconds });
      } catch {
        // gone meanwhile
      }
    }
  }
  return byThread;
}

/**
 * Share of one core the tree used over the next `ms`, in all and by "role/thread". Threads that
 * ended meanwhile are left out rather than counted as negative; a whole process that ended counts
 * through its parent's ended children, less what it had used before the window.
 */
export async function corePercent(
  root: number,
  ms: number,
): Promise<{ total: number; byThread: Map<string, number> }> {
  const before = treeCpuSeconds(root);
  const started = performance.now();
  await sleep(ms);
  const after = treeCpuSeconds(root);
  const seconds = (performance.now() - started) / 1000;
  const byThread = new Map<string, number>();
  let total = 0;
  for (const [id, { key, seconds: cpu }] of after) {
    const percent = ((cpu - (before.get(id)?.seconds ?? 0)) / seconds) * 100;
    byThread.set(key, (byThread.get(key) ?? 0) + percent);
    total += percent;
  }
  const alive = new Set([...after.keys()].map((id) => id.split('/')[0]));
  for (const [id, { seconds: cpu }] of before) {
    if (alive.has(id.split('/')[0]) || id.endsWith('/ended')) continue;
    const percent = (cpu / seconds) * 100;
    byThread.set(ENDED, (byThread.get(ENDED) ?? 0) - percent);
    total -= percent;
  }
  return { total, byThread };
}

/** The shares of `corePercent` summed by process role. */
export function byRole(byThread: Map<string, number>): Map<string, number> {
  const roles = new Map<string, number>();
  for (const [key, percent] of byThread) {
    const name = key.slice(0, key.indexOf('/'));
    roles.set(name, (roles.get(name) ?? 0) + percent);
  }
  return roles;
}

export const loadAverage = () =>
  readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
