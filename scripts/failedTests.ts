// Lists the cases of the test runner's JSON reports given as arguments that failed, and those
// that passed only when tried again, each with the first line of its (first) failure, so that the
// end of a test run's output names them (the runner's own account is printed far above).
//   npx tsx scripts/failedTests.ts <report.json>...
import { existsSync, readFileSync } from 'node:fs';
import { relative } from 'node:path';
import { stripVTControlCharacters } from 'node:util';

interface Report {
  testResults?: {
    name: string;
    status: string;
    message?: string;
    assertionResults?: { fullName: string; status: string; failureMessages?: string[] }[];
  }[];
}

const firstLine = (text: string): string =>
  stripVTControlCharacters(text)
    .split('\n')
    .find((line) => line.trim() !== '')
    ?.trim()
    .slice(0, 300) ?? '';

const failed: string[] = [];
const retried: string[] = [];
for (const reportPath of process.argv.slice(2)) {
  if (!existsSync(reportPath)) continue;
  const report = JSON.parse(readFileSync(reportPath, 'utf8')) as Report;
  for (const file of report.testResults ?? []) {
    const where = relative(process.cwd(), file.name);
    const cases = file.assertionResults ?? [];
    // A file can fail without a failed case: its set-up or tear-down threw.
    if (file.status === 'failed' && !cases.some((result) => result.status === 'failed')) {
      failed.push(`  ${where}: ${firstLine(file.message ?? '')}`);
    }
    for (const result of cases) {
      const failures = result.failureMessages ?? [];
      const line = `  ${where} > ${result.fullName}\n      ${firstLine(failures[0] ?? '')}`;
      if (result.status === 'failed') failed.push(line);
      // A case that passed with failures on record passed on a later try.
      else if (result.status === 'passed' && failures.length > 0) retried.push(line);
    }
  }
}
if (failed.length > 0) console.log(['failed cases:', ...failed].join('\n'));
if (retried.length > 0) console.log(['passed only when tried again:', ...retried].join('\n'));
