/**
 * The PDF report of a long session: 50 questions with Markdown answers (prose, lists, a code
 * block every third answer) and 20 screenshots of 1440 × 900 JPEG, built as an administrator.
 * Prints the build time (median of the runs) and the file's size, beside the same report
 * without screenshots. Run: npx tsx workspace/report/bench/sessionReportBench.ts [runs]
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { buildSessionReport, type ReportRecord } from '../sessionReport';

const runs = Number(process.argv[2] ?? 5);
const fontDir = join(import.meta.dirname, '../../../assets/fonts/dejavu');
const fonts = {
  regular: readFileSync(join(fontDir, 'DejaVuSans.ttf')),
  bold: readFileSync(join(fontDir, 'DejaVuSans-Bold.ttf')),
  mono: readFileSync(join(fontDir, 'DejaVuSansMono.ttf')),
};

/** Four distinct screen-like JPEGs from ImageMagick, reused round-robin. */
function screenshots(): string[] {
  const dir = mkdtempSync(join(tmpdir(), 'report-bench-'));
  try {
    return [0, 1, 2, 3].map((i) => {
      const file = join(dir, `shot${i}.jpg`);
      execFileSync('convert', [
        '-size',
        '1440x900',
        `gradient:#${(i * 3 + 1).toString(16).repeat(6)}-#203040`,
        '-attenuate',
        '0.3',
        '+noise',
        'Gaussian',
        '-quality',
        '80',
        file,
      ]);
      return `data:image/jpeg;base64,${readFileSync(file).toString('base64')}`;
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function answer(i: number): string {
  const prose =
    `**Approach ${i}**\n\nStart with the constraints, then state the trade-off plainly. ` +
    'Explain why the simpler design holds until the numbers say otherwise, and what you would ' +
    'measure first.\n\n- Clarify the inputs\n- Name the bottleneck\n- Propose the next step';
  const code =
    i % 3 === 0
      ? '\n\n```python\n' +
        Array.from(
          { length: 18 },
          (_, n) => `    total_${n} = compute(items[${n}], depth=${i})`,
        ).join('\n') +
        '\n```\n'
      : '';
  return prose + code;
}

const images = screenshots();
const records: ReportRecord[] = Array.from({ length: 50 }, (_, i) => ({
  sortOrder: i,
  question: `Question ${i + 1}: how would you design the part of the system that handles case ${i}?`,
  answer: answer(i),
  screenshots: i < 20 ? [images[i % images.length]!] : [],
}));
const session = {
  id: 'bench',
  company: 'Benchmark Corp',
  createdAt: new Date().toISOString(),
  duration: 3725,
  aiResponsesCount: 50,
  customInstructions: 'Answer as a senior engineer.',
  qaRecords: records,
};

async function measure(includeScreenshots: boolean) {
  const times: number[] = [];
  let size = 0;
  let pages = 0;
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    const report = await buildSessionReport(session, { fonts, includeScreenshots });
    times.push(performance.now() - start);
    size = report.bytes.length;
    pages = report.pages;
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)]!, size, pages };
}

await measure(true); // warm-up
const withShots = await measure(true);
const withoutShots = await measure(false);
const mb = (n: number) => (n / 1024 / 1024).toFixed(2);
console.log(`runs: ${runs}; screenshots: 20 JPEG of ${mb(images[0]!.length * 0.75)} MB each`);
console.log(
  `50 Q&A + 20 screenshots: ${withShots.median.toFixed(0)} ms, ${mb(withShots.size)} MB, ${withShots.pages} pages (target under 2000 ms)`,
);
console.log(
  `50 Q&A, no screenshots:  ${withoutShots.median.toFixed(0)} ms, ${mb(withoutShots.size)} MB, ${withoutShots.pages} pages`,
);
console.log(
  `ratio with / without screenshots: ${(withShots.median / withoutShots.median).toFixed(2)}`,
);
