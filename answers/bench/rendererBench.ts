/**
 * Rendering benchmark in a real browser engine: prints figures, asserts nothing.
 *
 *   npx tsx answers/bench/rendererBench.ts [--before <git revision>] [--rounds N] [chromium]
 *
 * Bundles the overlay's renderer for the shell's engine (chrome102), loads it into Debian's
 * Chromium (headless, through playwright-core) and renders a growing 8 kB coding answer one
 * stream step at a time (about 250 characters, what a fast stream delivers in 32 ms), in two
 * shapes: steps of lists, short code blocks and tables; one long solution in one code block. Per
 * update: the wall time from the change to the end of its layout, and the main thread's CPU time
 * for the task that applied it (from the browser's trace, so that a loaded machine's waiting is
 * told apart from the work); and the long tasks (over 50 ms) the browser saw.
 *
 * With --before, the renderer as it was at that revision runs in a second page of the same
 * browser, the two taking turns round by round, so that both see the same load.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { build, type Plugin } from 'esbuild';
import { chromium, type Browser, type Page } from 'playwright-core';
import { solutionCodingAnswer, steppedCodingAnswer } from './codingAnswer';

const ROOT = resolve(import.meta.dirname, '../..');
const { values, positionals } = parseArgs({
  options: { before: { type: 'string' }, rounds: { type: 'string', default: '4' } },
  allowPositionals: true,
});
const executablePath = positionals[0] ?? '/usr/bin/chromium';
const STEP = 250;

function percentile(values: readonly number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
}
const load = () => `load ${loadavg()[0]!.toFixed(1)}`;

/** Serves the page's renderer import from another copy of the source tree. */
function rendererFrom(tree: string): Plugin {
  return {
    name: 'renderer-from',
    setup(build) {
      build.onResolve({ filter: /^\.\.\/AIResponseRenderer$/ }, () => ({
        path: join(tree, 'answers/AIResponseRenderer.tsx'),
      }));
    },
  };
}

async function bundle(plugins: Plugin[]): Promise<{ script: string; style: string }> {
  const result = await build({
    entryPoints: [resolve(import.meta.dirname, 'rendererPage.tsx')],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'chrome102',
    minify: true,
    jsx: 'automatic',
    loader: { '.css': 'css' },
    outdir: 'out',
    plugins,
    define: {
      __QUILLORY_BUILD_SETTINGS__:
        '{"productWebOrigin":"http://127.0.0.1","apiBase":"","publicWebUrl":""}',
      'process.env.NODE_ENV': '"production"',
      'import.meta.env': '{}',
    },
    logLevel: 'warning',
  });
  return {
    script: result.outputFiles.find((file) => file.path.endsWith('.js'))!.text,
    style: result.outputFiles.find((file) => file.path.endsWith('.css'))?.text ?? '',
  };
}

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  tdur?: number;
  tid: number;
}

/** CPU time of each task on the page's main thread that holds a "qa-update" mark. */
function updateCpuTimes(trace: Buffer): number[] {
  const events = (JSON.parse(trace.toString()) as { traceEvents: TraceEvent[] }).traceEvents;
  const marks = events.filter((event) => event.name === 'qa-update');
  const tid = marks[0]?.tid;
  const tasks = events.filter(
    (event) =>
      event.tid === tid &&
      event.ph === 'X' &&
      event.name === 'ThreadControllerImpl::RunTask' &&
      event.tdur !== undefined,
  );
  return marks.map((mark) => {
    const task = tasks.find((t) => t.ts <= mark.ts && mark.ts <= t.ts + t.dur!);
    return task ? task.tdur! / 1000 : NaN;
  });
}

interface Variant {
  label: string;
  page: Page;
  wall: number[];
  cpu: number[];
  longTasks: number[];
}

async function openVariant(browser: Browser, label: string, plugins: Plugin[]): Promise<Variant> {
  const { script, style } = await bundle(plugins);
  const page = await browser.newPage();
  page.on('pageerror', (error) => {
    console.error(`${label}: ${error.message}`);
    process.exitCode = 1;
  });
  await page.setContent(
    `<!doctype html><html><head><style>${style}</style></head><body></body></html>`,
  );
  await page.addScriptTag({ content: script });
  return { label, page, wall: [], cpu: [], longTasks: [] };
}

async function run(browser: Browser, variant: Variant, answer: string, measured: boolean) {
  const render = () =>
    variant.page.evaluate(
      ([text, step]) => window.runRendererBench(text as string, step as number),
      [answer, STEP] as const,
    );
  if (!measured) {
    const { drawn, height } = await render();
    console.log(
      `  ${variant.label.padEnd(8)} draws ${drawn} characters of text, ${height} px high`,
    );
    return;
  }
  await browser.startTracing(variant.page, { categories: ['toplevel', 'blink.user_timing'] });
  const result = await render();
  const cpu = updateCpuTimes(await browser.stopTracing());
  variant.wall.push(...result.updates);
  variant.cpu.push(...cpu);
  variant.longTasks.push(...result.longTasks);
  const median = (values: number[]) => percentile(values, 50).toFixed(2);
  console.log(
    `  ${variant.label.padEnd(8)} ${load()}: wall median ${median(result.updates)} ms, p95 ${percentile(result.updates, 95).toFixed(2)} ms; CPU median ${median(cpu)} ms, p95 ${percentile(cpu, 95).toFixed(2)} ms; long tasks ${result.longTasks.length}`,
  );
}

async function main() {
  const before = values.before;
  const tree = before ? join(ROOT, 'build', `renderer-bench-${before.replace(/\W/g, '_')}`) : '';
  if (before) {
    rmSync(tree, { recursive: true, force: true });
    mkdirSync(tree, { recursive: true });
    const archive = execFileSync(
      'git',
      ['archive', before, 'answers', 'common', 'overlay_windows'],
      { cwd: ROOT, maxBuffer: 256 * 1024 * 1024 },
    );
    execFileSync('tar', ['-x', '-C', tree], { input: archive });
  }
  const browser = await chromium.launch({ executablePath, args: ['--no-sandbox'] });
  try {
    const variants = [
      ...(before ? [await openVariant(browser, 'before', [rendererFrom(tree)])] : []),
      await openVariant(browser, before ? 'now' : 'renderer', []),
    ];
    const rounds = Number(values.rounds);
    const shapes = [
      ['steps', steppedCodingAnswer(8192)],
      ['one solution', solutionCodingAnswer(8192)],
    ] as const;
    for (const [shape, answer] of shapes) {
      console.log(
        `Rendering a growing ${answer.length}-byte coding answer (${shape}), ${STEP} characters per update, in Chromium ${await browser.version()}`,
      );
      for (const variant of variants) {
        Object.assign(variant, { wall: [], cpu: [], longTasks: [] });
        await run(browser, variant, answer, false);
      }
      for (let round = 0; round < rounds; round += 1) {
        for (const variant of round % 2 ? [...variants].reverse() : variants) {
          await run(browser, variant, answer, true);
        }
      }
      console.log(`All ${rounds} rounds, ${shape} (${load()}, 2-core machine shared with others):`);
      for (const { label, wall, cpu, longTasks } of variants) {
        console.log(
          `  ${label.padEnd(8)} ${wall.length} updates: wall median ${percentile(wall, 50).toFixed(2)} ms, p95 ${percentile(wall, 95).toFixed(2)} ms, max ${Math.max(...wall).toFixed(2)} ms; CPU median ${percentile(cpu, 50).toFixed(2)} ms, p95 ${percentile(cpu, 95).toFixed(2)} ms, max ${Math.max(...cpu).toFixed(2)} ms; long tasks over 50 ms: ${longTasks.length}${longTasks.length ? ` (${longTasks.map((t) => t.toFixed(0)).join(', ')} ms)` : ''}`,
        );
      }
      if (variants.length === 2) {
        const [old, now] = variants as [Variant, Variant];
        const ratio = (p: number, pick: (v: Variant) => number[]) =>
          (percentile(pick(now), p) / percentile(pick(old), p)).toFixed(2);
        console.log(
          `  now / before: wall median ${ratio(50, (v) => v.wall)}, p95 ${ratio(95, (v) => v.wall)}; CPU median ${ratio(50, (v) => v.cpu)}, p95 ${ratio(95, (v) => v.cpu)}`,
        );
      }
    }
  } finally {
    await browser.close();
    if (tree) rmSync(tree, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
