// Résumé extraction benchmark: a 30-page PDF chosen in the documents editor of the real
// application, timed in the page from the file input's change to the "Resume text extracted"
// notification, while a PerformanceObserver records the page's long tasks (the interface must
// stay responsive: none over 100 ms). Side by side in one run: a 1-page PDF in the same editor
// (the fixed cost of a start of the engine's worker) and the same 30 pages read by the same
// engine in this Node process.
// Run: npx tsx tests/bench/documents.bench.ts   (needs a built tree)
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { readPdfPages } from '../../workspace/documents/pdfText';
import { textPdf } from '../../workspace/documents/testing/pdfFixture';
import { App, openWithStoredSession, waitFor } from '../e2e/harness/app';
import { LocalServices } from '../e2e/harness/services';
import type { CdpPage } from '../e2e/harness/cdp';
import { startDisplay } from '../e2e/harness/display';

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

/** Pages of 45 résumé-like lines each. */
const pages = (count: number) =>
  Array.from({ length: count }, (_, page) =>
    Array.from(
      { length: 45 },
      (_, line) =>
        `Page ${page + 1} line ${line + 1}: led a team of engineers shipping distributed systems`,
    ),
  );

interface Run {
  ms: number;
  longestTaskMs: number;
}

/** The longest task of the page while it does nothing for `ms`: the machine's own noise. */
function idleLongestTask(page: CdpPage, ms: number): Promise<number> {
  return page.eval<number>(`new Promise((resolve) => {
    const tasks = [];
    const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
    observer.observe({ type: 'longtask' });
    setTimeout(() => {
      observer.disconnect();
      resolve(Math.max(0, ...tasks.map((t) => t.duration)));
    }, ${ms});
  })`);
}

/** Milliseconds to put `chars` characters of text into a textarea as wide as the editor's and
 * lay it out: what drawing the extracted text in the content box costs the page by itself. */
function textareaLayoutMs(page: CdpPage, chars: number): Promise<number> {
  return page.eval<number>(`(() => {
    const box = document.createElement('textarea');
    box.rows = 10;
    box.style.width = '556px';
    document.body.append(box);
    const line = 'Page 1 line 1: led a team of engineers shipping distributed systems\\n';
    const text = line.repeat(Math.ceil(${chars} / line.length)).slice(0, ${chars});
    const start = performance.now();
    box.value = text;
    box.scrollHeight;
    const ms = performance.now() - start;
    box.remove();
    return ms;
  })()`);
}

/** Chooses the file in the open editor; the page times the extraction and its long tasks. */
async function extractInPage(page: CdpPage, path: string): Promise<Run> {
  await page.eval(`void (window.__run = new Promise((resolve, reject) => {
    const input = document.querySelector('[data-testid=document-file-input]');
    let start = 0;
    const tasks = [];
    const longTasks = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
    longTasks.observe({ type: 'longtask' });
    input.addEventListener('change', () => (start = performance.now()), { capture: true, once: true });
    const earlier = new Set(document.querySelectorAll('[data-sonner-toast]'));
    const done = new MutationObserver(() => {
      const toast = [...document.querySelectorAll('[data-sonner-toast]')].find((t) =>
        !earlier.has(t) && t.textContent.includes('Resume text extracted'));
      if (!toast || !start) return;
      const ms = performance.now() - start;
      done.disconnect();
      // Long tasks are reported a moment after they end.
      setTimeout(() => {
        longTasks.disconnect();
        const during = tasks.filter((t) => t.startTime + t.duration >= start);
        resolve({ ms, longestTaskMs: Math.max(0, ...during.map((t) => t.duration)) });
      }, 200);
    });
    done.observe(document.body, { childList: true, subtree: true, characterData: true });
    setTimeout(() => reject(new Error('no extraction within 30 s; shown: ' +
      [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent).join(' | '))), 30000);
  }))`);
  const { result } = (await page.send('Runtime.evaluate', {
    expression: `document.querySelector('[data-testid=document-file-input]')`,
  })) as { result: { objectId: string } };
  await page.send('DOM.setFileInputFiles', { files: [path], objectId: result.objectId });
  return page.eval<Run>('window.__run');
}

async function main(): Promise<void> {
  const folder = mkdtempSync(join(tmpdir(), 'quillory-documents-bench-'));
  const thirty = await textPdf(pages(30));
  const one = await textPdf(pages(1));
  const thirtyPath = join(folder, 'thirty.pdf');
  const onePath = join(folder, 'one.pdf');
  writeFileSync(thirtyPath, thirty);
  writeFileSync(onePath, one);

  const display = await startDisplay();
  const services = await LocalServices.start();
  const app = await App.launch(display);
  try {
    const page = await app.page('/desktop');
    await openWithStoredSession(page, await services.signInSession('bench@example.com'));
    await page.eval(`location.href = '/desktop?screen=documents'`);
    await waitFor('the upload button', () =>
      page.eval<boolean>(`(() => {
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Upload document');
        button?.click();
        return !!document.querySelector('[data-testid=document-file-input]');
      })()`),
    );

    const cold = await extractInPage(page, thirtyPath);
    const shell30: Run[] = [];
    const shell1: Run[] = [];
    const node30: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      shell30.push(await extractInPage(page, thirtyPath));
      shell1.push(await extractInPage(page, onePath));
      const start = performance.now();
      await readPdfPages(thirty.slice(), getDocument);
      node30.push(performance.now() - start);
    }
    const idle = await idleLongestTask(page, 5000);
    const layout = median(
      await Array.from({ length: RUNS }).reduce<Promise<number[]>>(
        async (all) => [...(await all), await textareaLayoutMs(page, 50000)],
        Promise.resolve([]),
      ),
    );
    const ms = (runs: Run[]) => median(runs.map((r) => r.ms));
    const longest = (runs: Run[]) => Math.max(...runs.map((r) => r.longestTaskMs));
    console.log(`30-page PDF (${(thirty.length / 1024).toFixed(0)} KiB), ${RUNS} runs, medians:`);
    console.log(
      `  first extraction (loads the readers' code): ${cold.ms.toFixed(0)} ms, longest task ${cold.longestTaskMs.toFixed(0)} ms`,
    );
    console.log(
      `  in the shell:        ${ms(shell30).toFixed(0)} ms, longest task ${longest(shell30).toFixed(0)} ms (target under 1500 ms, no task over 100 ms)`,
    );
    console.log(
      `  1-page PDF, shell:   ${ms(shell1).toFixed(0)} ms, longest task ${longest(shell1).toFixed(0)} ms`,
    );
    console.log(`  idle page for 5 s:   longest task ${idle.toFixed(0)} ms (the machine's noise)`);
    console.log(`  50,000 characters laid out in a textarea alone: ${layout.toFixed(0)} ms`);
    console.log(`  same engine in Node: ${median(node30).toFixed(0)} ms`);
    console.log(
      `  ratios: shell 30 pages / 1 page ${(ms(shell30) / ms(shell1)).toFixed(2)}, shell / Node ${(ms(shell30) / median(node30)).toFixed(2)}`,
    );
  } finally {
    await app.stop();
    await services.stop();
    await display.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
