// Lists the failed cases of the test runner's JSON reports given as arguments, each with the first
// line of its failure, so the end of a test run's output names what failed (the runner's own
// account of each failure is printed far above the summary).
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

for (const reportPath of process.argv.slice(2)) {
  if (!existsSync(reportPath)) continue;
  const report = JSON.parse(readFileSync(reportPath, 'utf8')) as Report;
  for (const file of report.testResults ?? []) {
    const cases = (file.assertionResults ?? []).filter((result) => result.status === 'failed');
    const where = relative(process.cwd(), file.name);
    // A file can fail without a failed case: its set-up or tear-down threw.
    if (cases.length === 0 && file.status === 'failed') {
      console.log(`  ${where}: ${firstLine(file.message ?? '')}`);
    }
    for (const result of cases) {
      console.log(`  ${where} > ${result.fullName}`);
      console.log(`      ${firstLine((result.failureMessages ?? []).join('\n'))}`);
    }
  }
}
