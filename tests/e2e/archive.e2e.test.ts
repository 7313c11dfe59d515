// The session archive in the real application against the local services: sessions written with
// supabase-js appear in their day groups on a fixed Sunday (the page's clock and time zone are
// set through the remote debugging endpoint), the search narrows them, a session opens in its
// detail, and its PDF report lands in the user's download folder, where poppler reads it back.
// Screenshots for administrators are covered by the report's own tests: the local backend lets
// no client make a user an administrator.
import { createClient } from '@supabase/supabase-js';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { App, clickButton, openWithStoredSession, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { LocalServices } from './harness/services';

// The page's time zone: five hours behind UTC, all year.
const TIME_ZONE = 'Etc/GMT+5';
const HOURS_BEHIND_UTC = 5;
const DAY = 24 * 3600 * 1000;

/** The most recent Sunday at least two days back, at `hour` local time, as a UTC instant. */
function sundayAt(hour: number): number {
  const local = new Date(Date.now() - HOURS_BEHIND_UTC * 3600 * 1000 - 2 * DAY);
  const sunday = Date.UTC(local.getUTCFullYear(), local.getUTCMonth(), local.getUTCDate());
  return sunday - local.getUTCDay() * DAY + (hour + HOURS_BEHIND_UTC) * 3600 * 1000;
}

const NOW = sundayAt(12);
const at = (daysBeforeSunday: number, hour: number) =>
  new Date(sundayAt(hour) - daysBeforeSunday * DAY).toISOString();

/** A 4 × 2 PNG screenshot. */
const SCREENSHOT =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAIAAADwyuo0AAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAAnHwIDcZ5xMQAAAABJRU5ErkJggg==';

const CODE_ANSWER = [
  'Walk the list once and keep a **seen** set.',
  '',
  '```python',
  'def has_duplicate(items):',
  '    seen = set()',
  '    for item in items:',
  '        if item in seen:',
  '            return True',
  '        seen.add(item)',
  '    return False',
  '```',
  '',
  '- Linear time',
  '- Linear memory',
].join('\n');

let display: Display;
let services: LocalServices;
let app: App;
let main: CdpPage;
let downloads: string;

const text = () => main.eval<string>('document.body.textContent');
const groups = () =>
  main.eval<{ label: string; names: string[] }[]>(`[...document.querySelectorAll(
    '[data-testid=history-group]')].map((g) => ({
      label: g.dataset.groupLabel,
      names: [...g.querySelectorAll('[data-testid=history-session-card] .history-card-name')]
        .map((n) => n.textContent),
    }))`);

async function typeSearch(value: string): Promise<void> {
  await main.eval(`(() => {
    const input = document.querySelector('[data-testid=history-search]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setValue.call(input, ${JSON.stringify(value)});
    input.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
}

/** The share of the first page's pixels in the code box's grey, as poppler renders the page. */
function codeBoxShare(file: string): number {
  const pgm = execFileSync('pdftoppm', ['-r', '20', '-gray', '-f', '1', '-l', '1', file]);
  // "P5\n{width} {height}\n255\n" then one byte per pixel.
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString('latin1'))!;
  const pixels = pgm.subarray(header[0].length);
  let grey = 0;
  for (const value of pixels) if (value >= 35 && value <= 55) grey++;
  return grey / (Number(header[1]) * Number(header[2]));
}

async function seed(session: { access_token: string; user: { id: string } }): Promise<void> {
  // Written as the user, through the same row checks the application's own writes pass.
  const client = createClient(services.backend, services.backendKeys().anonKey, {
    auth: { persistSession: false },
    global: { headers: { Authorization: `Bearer ${session.access_token}` } },
    realtime: { transport: WebSocket as never },
  });
  const userId = session.user.id;
  const rows = [
    { company: 'Acme / Platform team', created_at: at(0, 9), duration: 65, ai_responses_count: 2 },
    { company: 'Globex', created_at: at(1, 21), duration: 600, ai_responses_count: 1 },
    { company: 'Initech', created_at: at(6, 10), duration: 120, ai_responses_count: 3 },
    {
      company: 'Umbrella',
      created_at: at(20, 15),
      duration: 0,
      ai_responses_count: 0,
      custom_instructions: 'Focus on distributed systems',
    },
  ].map((row) => ({ ...row, user_id: userId, transcript: [] }));
  const inserted = await client.from('history_logs').insert(rows).select('id, company');
  if (inserted.error) throw new Error(inserted.error.message);
  const acme = inserted.data.find((r) => r.company === 'Acme / Platform team')!;
  const qna = await client.from('session_qna').insert([
    {
      history_log_id: acme.id,
      question: 'How do you find a duplicate?',
      answer: CODE_ANSWER,
      sort_order: 1,
      screenshots: [SCREENSHOT],
    },
    {
      history_log_id: acme.id,
      question: 'Расскажите о себе',
      answer: 'Я инженер. **Strengths**: calm under pressure.',
      sort_order: 0,
      screenshots: [],
    },
  ]);
  if (qna.error) throw new Error(qna.error.message);
}

beforeAll(async () => {
  display = await startDisplay();
  services = await LocalServices.start('scripted');
  const home = mkdtempSync(join(tmpdir(), 'quillory-e2e-archive-'));
  // The user's download folder as the desktop names it.
  mkdirSync(join(home, 'config'), { recursive: true });
  writeFileSync(join(home, 'config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Saved files"\n');
  downloads = join(home, 'Saved files');
  app = await App.launch(display, { home });
  main = await app.page('/desktop');
  const session = (await services.signInSession()) as unknown as {
    access_token: string;
    user: { id: string };
  };
  await seed(session);
  await main.send('Emulation.setTimezoneOverride', { timezoneId: TIME_ZONE });
  await main.send('Page.enable');
  await main.send('Page.addScriptToEvaluateOnNewDocument', {
    source: `(() => {
      const Real = Date;
      const shift = ${NOW} - Real.now();
      class Shifted extends Real {
        constructor(...args) { args.length ? super(...args) : super(Real.now() + shift); }
        static now() { return Real.now() + shift; }
      }
      globalThis.Date = Shifted;
    })()`,
  });
  await openWithStoredSession(main, session);
  await main.eval(`location.search = '?screen=history'`);
  await waitFor('the archive with its sessions', async () => (await groups()).length > 0, 20000);
}, 180_000);

afterAll(async () => {
  await app?.stop();
  await services?.stop();
  await display?.stop();
});

describe('session archive', () => {
  it('groups the sessions by day on a Sunday, newest first', async () => {
    expect(await main.eval<string>('new Date().getDay()')).toBe(0);
    expect(await groups()).toEqual([
      { label: 'Today', names: ['Acme / Platform team'] },
      { label: 'Yesterday', names: ['Globex'] },
      { label: 'This week', names: ['Initech'] },
      { label: 'Earlier', names: ['Umbrella'] },
    ]);
    const page = await text();
    expect(page).toContain('4 recorded so far');
    expect(page).toContain('Today · 1');
    expect(page).toContain('1m 05s');
    expect(page).toContain('2 answers');
  });

  it('narrows the list by name or instructions and says when nothing matches', async () => {
    await typeSearch('DISTRIBUTED');
    await waitFor('one match', async () => (await groups()).length === 1);
    expect(await groups()).toEqual([{ label: 'Earlier', names: ['Umbrella'] }]);
    expect(await text()).toContain('1 of 4');
    await typeSearch('no such session');
    await waitFor('the no-match text', async () =>
      (await text()).includes('Nothing matches “no such session”'),
    );
    await clickButton(main, 'Clear search');
    await waitFor('every group again', async () => (await groups()).length === 4);
  });

  it('opens a session with its answers in order and its code, screenshots only for administrators', async () => {
    await main.eval(
      `[...document.querySelectorAll('[data-testid=history-session-card]')].find((c) => c.textContent.includes('Acme')).click()`,
    );
    await waitFor(
      'the session detail',
      () => main.eval<boolean>(`!!document.querySelector('[data-testid=history-detail]')`),
      20000,
    );
    const questions = await main.eval<string[]>(
      `[...document.querySelectorAll('[data-testid=history-qa] h3')].map((h) => h.textContent)`,
    );
    expect(questions).toEqual(['Расскажите о себе', 'How do you find a duplicate?']);
    const page = await text();
    expect(page).toContain('2 captured');
    expect(page).toContain('def has_duplicate(items):');
    // The signed-in user is no administrator: the stored screenshot stays out of sight.
    expect(page).not.toContain('Screenshots');
    expect(await main.eval<number>(`document.querySelectorAll('.qa-gallery img').length`)).toBe(0);
  });

  it('saves the PDF report under its name in the download folder, twice without overwriting', async () => {
    const created = new Date(at(0, 9)).toISOString().slice(0, 10);
    const name = `Acme-Platform-team-${created}.pdf`;
    await clickButton(main, 'Download PDF');
    const file = join(downloads, name);
    // The toast needs the frame's toaster; the file itself is what counts.
    await waitFor('the saved report', () => existsSync(file), 30000);
    await waitFor('the button ready again', () =>
      main.eval<boolean>(
        `document.querySelector('[data-testid=download-session-pdf]').textContent.trim() === 'Download PDF'`,
      ),
    );

    const pdf = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    for (const line of [
      'Quillory — Interview Session',
      'Acme / Platform team',
      'Duration: 1m 05s',
      'Q&A pairs: 2',
      'Question 1',
      'Расскажите о себе',
      'Я инженер. Strengths: calm under pressure.',
      'How do you find a duplicate?',
      'def has_duplicate(items):',
      'return False',
      '• Linear time',
    ]) {
      expect(pdf).toContain(line);
    }
    expect(pdf).not.toContain('Screenshot');
    // One page with the dark code box, as poppler draws it into pixels, and no image.
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    expect(info).toMatch(/Pages:\s+1\n/);
    const images = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' });
    expect(images.trim().split('\n')).toHaveLength(2); // the list's heading and rule only
    expect(codeBoxShare(file)).toBeGreaterThan(0.02);

    await clickButton(main, 'Download PDF');
    await waitFor('a second file', async () => readdirSync(downloads).length === 2, 30000);
    expect(readdirSync(downloads).sort()).toEqual([name.replace('.pdf', ' (1).pdf'), name].sort());
  });
});
