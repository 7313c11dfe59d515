// The documents library on the real executable: files chosen through the page's file input are
// read on this machine by the bundled PDF engine and the Word reader inside the shell's web
// engine, saved to the local backend, and shown as cards; the stand-in's rows are checked.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MAX_RESUME_FILE_SIZE_BYTES } from '../../workspace/documentText';
import { docxFile } from '../../workspace/documents/testing/docxFixture';
import { scannedPdf, textPdf } from '../../workspace/documents/testing/pdfFixture';
import { App, clickButton, openWithStoredSession, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { LocalServices } from './harness/services';

let display: Display;
let services: LocalServices;
let app: App;
let main: CdpPage;
let files: string;
let accessToken = '';

/** Writes a file into the test's folder and gives its path. */
function file(name: string, data: Uint8Array | string): string {
  const path = join(files, name);
  writeFileSync(path, data);
  return path;
}

/** Chooses a file in the editor's file input, as the system's file dialog would. */
async function choose(path: string): Promise<void> {
  const { result } = (await main.send('Runtime.evaluate', {
    expression: `document.querySelector('[data-testid=document-file-input]')`,
  })) as { result: { objectId: string } };
  await main.send('DOM.setFileInputFiles', { files: [path], objectId: result.objectId });
}

/** Records the text of every notification the page shows, in `window.__toasts`. */
const RECORD_TOASTS = `(() => {
  window.__toasts = [];
  new MutationObserver((changes) => {
    for (const change of changes)
      for (const node of change.addedNodes)
        if (node instanceof Element)
          for (const toast of [node, ...node.querySelectorAll('[data-sonner-toast]')])
            if (toast.matches('[data-sonner-toast]')) window.__toasts.push(toast.textContent);
  }).observe(document.body, { childList: true, subtree: true });
})()`;

/** Waits for a notification with this text; the ones recorded so far are then forgotten. */
async function toast(text: string): Promise<void> {
  try {
    await waitFor(`the notification "${text}"`, () =>
      main.eval<boolean>(
        `window.__toasts.some((t) => t.includes(${JSON.stringify(text)})) && ((window.__toasts = []), true)`,
      ),
    );
  } catch (error) {
    const shown = await main.eval<string>('JSON.stringify(window.__toasts)');
    throw new Error(`${(error as Error).message}; notifications shown: ${shown}`);
  }
}

const field = (selector: string) =>
  main.eval<string>(`document.querySelector('[data-testid=document-editor] ${selector}').value`);

const fileBox = () =>
  main.eval<string>(`document.querySelector('[data-testid=document-file-name]').textContent`);

const cardTitles = () =>
  main.eval<string[]>(
    `[...document.querySelectorAll('[data-testid=document-card] .doc-card-title')].map((t) => t.textContent)`,
  );

/** The user's rows at the local backend. */
async function storedRows(): Promise<{ title: string; is_primary: boolean; content: string }[]> {
  const response = await fetch(
    `${services.backend}/rest/v1/resumes?select=title,is_primary,content&order=created_at.asc`,
    {
      headers: { apikey: services.anonKey(), authorization: `Bearer ${accessToken}` },
    },
  );
  expect(response.status).toBe(200);
  return (await response.json()) as { title: string; is_primary: boolean; content: string }[];
}

/** Opens the editor for a new résumé, chooses the file and waits for extraction to end. */
async function extract(path: string, outcome: string): Promise<void> {
  await clickButton(main, 'Upload document');
  await waitFor('the editor', () =>
    main.eval<boolean>(`!!document.querySelector('[data-testid=document-editor]')`),
  );
  await choose(path);
  await toast(outcome);
}

beforeAll(async () => {
  files = mkdtempSync(join(tmpdir(), 'quillory-documents-'));
  display = await startDisplay();
  services = await LocalServices.start();
  app = await App.launch(display);
  main = await app.page('/desktop');
  const session = await services.signInSession('ada@example.com');
  accessToken = session.access_token;
  await openWithStoredSession(main, session);
  await main.eval(`location.href = '/desktop?screen=documents'`);
  await waitFor('the documents screen', () =>
    main.eval<boolean>(`!!document.querySelector('[data-testid=documents-screen]')`),
  );
  await main.eval(RECORD_TOASTS);
}, 120_000);

afterAll(async () => {
  await app?.stop();
  await services?.stop();
  await display?.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

describe('the documents library', () => {
  it('starts empty with its invitation', async () => {
    await waitFor('the empty library', () =>
      main.eval<boolean>(`document.body.innerText.includes('Nothing to ground answers on yet')`),
    );
    // The text as written; the banner's line of facts is drawn in capitals.
    const text = await main.eval<string>('document.body.textContent');
    expect(text).toContain('Nothing to ground answers on yet');
    expect(text).toContain('PDF or DOCX — takes a few seconds to parse');
  });

  it('reads a PDF in the shell and saves it as the primary résumé', async () => {
    const pdf = await textPdf([
      ['Ada Lovelace', 'Engineer    at Analytical Engines   '],
      ['Projects', 'Notes on the difference engine'],
    ]);
    await extract(file('Ada Lovelace.pdf', pdf), 'Resume text extracted');
    expect(await field('textarea')).toBe(
      'Ada Lovelace\nEngineer at Analytical Engines\n\nProjects\nNotes on the difference engine',
    );
    expect(await field('input')).toBe('Ada Lovelace');
    expect(await fileBox()).toBe('Ada Lovelace.pdf');
    await clickButton(main, 'Add document');
    await toast('Document created');
    await waitFor('the card', async () => (await cardTitles()).length === 1);
    expect(await cardTitles()).toEqual(['Ada LovelacePrimary']);
    expect(await storedRows()).toMatchObject([{ title: 'Ada Lovelace', is_primary: true }]);
  });

  it('refuses a scanned PDF, a name without extension and a file of exactly 10 MB', async () => {
    await extract(
      file('scan.pdf', await scannedPdf()),
      'No readable text was found. Scanned-image PDFs are not supported yet.',
    );
    // The file is forgotten and the content box kept as it was.
    expect(await fileBox()).toBe('PDF or DOCX, under 10 MB');
    expect(await field('textarea')).toBe('');
    await choose(file('resume', await textPdf([['Plain name']])));
    await toast('Upload a PDF or DOCX resume.');
    await choose(file('big.pdf', new Uint8Array(MAX_RESUME_FILE_SIZE_BYTES)));
    await toast('Resume files must be smaller than 10 MB.');
    expect(await fileBox()).toBe('PDF or DOCX, under 10 MB');
    await clickButton(main, 'Cancel');
  });

  it('reads a DOCX and a ".PDF", each titled by its name without the extension', async () => {
    await extract(
      file('Grace Hopper.docx', docxFile(['Grace Hopper', 'Compilers   and COBOL'])),
      'Resume text extracted',
    );
    expect(await field('textarea')).toBe('Grace Hopper\n\nCompilers and COBOL');
    expect(await field('input')).toBe('Grace Hopper');
    await clickButton(main, 'Add document');
    await toast('Document created');

    await extract(file('LOUD.PDF', await textPdf([['Capital letters']])), 'Resume text extracted');
    expect(await field('input')).toBe('LOUD');
    await clickButton(main, 'Add document');
    await toast('Document created');

    await waitFor('three cards', async () => (await cardTitles()).length === 3);
    const rows = await storedRows();
    expect(rows.map((r) => [r.title, r.is_primary])).toEqual([
      ['Ada Lovelace', true],
      ['Grace Hopper', false],
      ['LOUD', false],
    ]);
    expect(rows[1]!.content).toBe('Grace Hopper\n\nCompilers and COBOL');
  });

  it('moves the primary mark to another résumé, one primary at the backend', async () => {
    await clickButton(main, 'Make Grace Hopper the primary résumé');
    await toast('Primary resume updated');
    await waitFor('the pill on the new primary', async () =>
      (await cardTitles()).includes('Grace HopperPrimary'),
    );
    expect((await cardTitles()).filter((t) => t.endsWith('Primary'))).toEqual([
      'Grace HopperPrimary',
    ]);
    expect((await storedRows()).filter((r) => r.is_primary).map((r) => r.title)).toEqual([
      'Grace Hopper',
    ]);
  });

  it('removes a document after confirmation', async () => {
    await clickButton(main, 'Delete LOUD');
    await waitFor('the confirmation', () =>
      main.eval<boolean>(`document.body.innerText.includes('Remove Document?')`),
    );
    await clickButton(main, 'Delete');
    await toast('Document removed');
    await waitFor('two cards', async () => (await cardTitles()).length === 2);
    expect((await storedRows()).map((r) => r.title)).toEqual(['Ada Lovelace', 'Grace Hopper']);
  });
});
