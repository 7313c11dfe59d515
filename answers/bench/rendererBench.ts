/**
 * Rendering benchmark in a real browser engine: prints figures, asserts nothing.
 *
 *   npx tsx answers/bench/rendererBench.ts [path to chromium]
 *
 * Bundles the overlay's renderer for the shell's engine (chrome102), loads it into Debian's
 * Chromium (headless, through playwright-core) and renders a growing 8 kB coding answer one
 * stream step at a time (about 250 characters, what a fast stream delivers in 32 ms): the time
 * of each update until its layout is done, and the long tasks (over 50 ms) the browser saw.
 */
import { resolve } from 'node:path';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { codingAnswer } from './codingAnswer';

const executablePath = process.argv[2] ?? '/usr/bin/chromium';

function percentile(values: readonly number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
}

async function main() {
  const bundle = await build({
    entryPoints: [resolve(import.meta.dirname, 'rendererPage.tsx')],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'chrome102',
    minify: true,
    loader: { '.css': 'css' },
    outdir: 'out',
    define: {
      __QUILLORY_BUILD_SETTINGS__:
        '{"productWebOrigin":"http://127.0.0.1","apiBase":"","publicWebUrl":""}',
      'process.env.NODE_ENV': '"production"',
      'import.meta.env': '{}',
    },
    logLevel: 'warning',
  });
  const script = bundle.outputFiles.find((file) => file.path.endsWith('.js'))!.text;
  const style = bundle.outputFiles.find((file) => file.path.endsWith('.css'))?.text ?? '';
  const browser = await chromium.launch({ executablePath, args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    await page.setContent(
      `<!doctype html><html><head><style>${style}</style></head><body></body></html>`,
    );
    await page.addScriptTag({ content: script });
    const answer = codingAnswer(8192);
    for (const label of ['warm-up', 'measured']) {
      const { updates, longTasks } = await page.evaluate(
        ([text, step]) => window.runRendererBench(text as string, step as number),
        [answer, 250] as const,
      );
      if (label === 'warm-up') continue;
      console.log(
        `Rendering a growing ${answer.length}-byte coding answer in ${await browser.version()}`,
      );
      console.log(
        `  ${updates.length} updates: median ${percentile(updates, 50).toFixed(2)} ms, p95 ${percentile(updates, 95).toFixed(2)} ms, max ${Math.max(...updates).toFixed(2)} ms`,
      );
      console.log(
        `  long tasks over 50 ms: ${longTasks.length}${longTasks.length ? ` (${longTasks.map((t) => t.toFixed(0)).join(', ')} ms)` : ''}`,
      );
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
