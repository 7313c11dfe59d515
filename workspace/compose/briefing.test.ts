import { describe, expect, it } from 'vitest';
import type { Meeting, WorkspaceDocument } from '../../account/workspaceRecords';
import {
  assistantBody,
  buildDefaultInterviewSessionName,
  countWords,
  duplicateBody,
  editGroundingText,
  EMPTY_FORM,
  formatWordCount,
  formFromAssistant,
  instantAssistantBody,
  interviewLaunchDocumentLabel,
  launchRequestOf,
  linkDocument,
  refillUntouched,
  type BriefingField,
} from './briefing';

const doc = (over: Partial<WorkspaceDocument> = {}): WorkspaceDocument => ({
  id: 'doc-1',
  title: 'Jane Doe CV',
  content: 'Staff engineer at Acme',
  fileType: 'pdf',
  fileSize: 10,
  isPrimary: true,
  isArchived: false,
  createdAt: '2026-01-01T00:00:00Z',
  docType: 'resume',
  tags: [],
  projectContext: '',
  ...over,
});

const assistant = (over: Partial<Meeting> = {}): Meeting => ({
  _id: 'a-1',
  id: 'a-1',
  company: 'Stripe — final round',
  isAssistant: true,
  ...over,
});

describe('default session name', () => {
  it.each([
    [new Date(2026, 0, 5, 0, 5), '2026-01-05 12:05 AM'],
    [new Date(2026, 0, 5, 13, 30), '2026-01-05 01:30 PM'],
    [new Date(2026, 0, 5, 12, 0), '2026-01-05 12:00 PM'],
    [new Date(2026, 0, 5, 11, 59), '2026-01-05 11:59 AM'],
    [new Date(2026, 11, 31, 23, 9), '2026-12-31 11:09 PM'],
  ])('at %s ends with %s', (now, ending) => {
    expect(buildDefaultInterviewSessionName(now)).toBe(`Quillory Assistant ${ending}`);
  });
});

describe('labels and counts', () => {
  it('labels documents by their type', () => {
    expect(interviewLaunchDocumentLabel(doc())).toBe('Resume - Jane Doe CV');
    expect(interviewLaunchDocumentLabel(doc({ docType: 'meeting_notes', title: 'Sync' }))).toBe(
      'Meeting note - Sync',
    );
  });

  it.each([
    ['', 0],
    ['   \n\t ', 0],
    ['one', 1],
    ['  two  words\n', 2],
    ['a\tb\nc  d', 4],
  ])('counts %j as %i words', (text, words) => {
    expect(countWords(text)).toBe(words);
  });

  it('shows thousands separators', () => {
    expect(formatWordCount('w '.repeat(1234), 'en-US')).toBe('1,234');
  });
});

describe('filling the form from an assistant', () => {
  it('takes the assistant’s own texts first', () => {
    const form = formFromAssistant(
      assistant({
        customInstructions: 'Be brief',
        notes: 'old notes',
        resumeId: 'doc-1',
        resumeText: 'own text',
        projectContext: 'own dossier',
      }),
      [doc({ projectContext: 'doc dossier' })],
    );
    expect(form).toEqual({
      company: 'Stripe — final round',
      notes: 'Be brief',
      resumeId: 'doc-1',
      resumeText: 'own text',
      projectContext: 'own dossier',
    });
  });

  it('falls back to the notes and the linked document, else empty', () => {
    const linked = assistant({ notes: 'old notes', resumeId: 'doc-1' });
    expect(formFromAssistant(linked, [doc({ projectContext: 'doc dossier' })])).toMatchObject({
      notes: 'old notes',
      resumeText: 'Staff engineer at Acme',
      projectContext: 'doc dossier',
    });
    // The document list has not loaded yet.
    expect(formFromAssistant(linked, [])).toMatchObject({ resumeText: '', projectContext: '' });
  });

  it('keeps touched fields when a later fill arrives (a change-feed push of the documents)', () => {
    const linked = assistant({ resumeId: 'doc-1' });
    const first = formFromAssistant(linked, []);
    const typed = { ...first, notes: 'my own instructions', company: 'Renamed' };
    const touched = new Set<BriefingField>(['notes', 'company']);
    const later = formFromAssistant(linked, [doc({ projectContext: 'doc dossier' })]);
    expect(refillUntouched(typed, later, touched)).toEqual({
      company: 'Renamed',
      notes: 'my own instructions',
      resumeId: 'doc-1',
      resumeText: 'Staff engineer at Acme',
      projectContext: 'doc dossier',
    });
  });

  it('links a document, keeps the dossier when the document has none, and unlinks on edit', () => {
    const start = { ...EMPTY_FORM, projectContext: 'mine' };
    const linked = linkDocument(start, doc());
    expect(linked).toMatchObject({
      resumeId: 'doc-1',
      resumeText: 'Staff engineer at Acme',
      projectContext: 'mine',
    });
    expect(linkDocument(start, doc({ projectContext: 'theirs' })).projectContext).toBe('theirs');
    expect(linkDocument(linked, undefined).resumeId).toBe('');

    const edited = editGroundingText(linked, 'Staff engineer at Acme!');
    expect(edited.resumeId).toBe('');
    expect(assistantBody({ ...edited, company: 'X' }).resumeId).toBeNull();
  });
});

describe('request bodies', () => {
  it('the editor sends trimmed texts, null for an empty link and an empty dossier', () => {
    expect(
      assistantBody({
        company: '  Acme  ',
        notes: ' calm ',
        resumeId: '',
        resumeText: '  as typed ',
        projectContext: '   ',
      }),
    ).toEqual({
      company: 'Acme',
      customInstructions: 'calm',
      resumeId: null,
      resumeText: '  as typed ',
      projectContext: null,
      isAssistant: true,
    });
  });

  it('saving an instant session leaves empty fields out', () => {
    expect(instantAssistantBody({ ...EMPTY_FORM, company: ' Round 3 ', resumeText: 'cv' })).toEqual(
      { company: 'Round 3', resumeText: 'cv', isAssistant: true },
    );
  });

  it('a duplicate copies the name with " (Copy)", the instructions, text and dossier', () => {
    const original = assistant({
      customInstructions: 'Be brief',
      resumeId: 'doc-1',
      resumeText: '',
      projectContext: 'own dossier',
    });
    expect(duplicateBody(original, [doc()])).toEqual({
      company: 'Stripe — final round (Copy)',
      customInstructions: 'Be brief',
      resumeId: 'doc-1',
      resumeText: 'Staff engineer at Acme',
      projectContext: 'own dossier',
      isAssistant: true,
    });
  });

  it('a duplicate of a bare assistant sends no instructions, link or dossier', () => {
    expect(duplicateBody(assistant(), [])).toEqual({
      company: 'Stripe — final round (Copy)',
      resumeText: '',
      isAssistant: true,
    });
    expect(duplicateBody(assistant({ notes: 'legacy' }), [])).toMatchObject({
      customInstructions: 'legacy',
    });
  });

  it('the launch request trims, and names a nameless session "Session"', () => {
    expect(
      launchRequestOf({
        company: '   ',
        notes: ' n ',
        resumeId: 'doc-1',
        resumeText: ' cv ',
        projectContext: ' d ',
      }),
    ).toEqual({ sessionName: 'Session', resumeText: 'cv', notes: 'n', projectContext: 'd' });
  });
});
