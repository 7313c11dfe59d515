// @vitest-environment jsdom
// The form as a screen holds it: what the user typed survives later fills (a change-feed push of
// the document list), and another assistant starts afresh.
import { act, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Meeting, WorkspaceDocument } from '../../account/workspaceRecords';
import { EMPTY_FORM } from './briefing';
import { useBriefingForm, type BriefingSource } from './useBriefingForm';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const cv: WorkspaceDocument = {
  id: 'doc-1',
  title: 'CV',
  content: 'Staff engineer at Acme',
  fileType: 'pdf',
  fileSize: 10,
  isPrimary: true,
  isArchived: false,
  createdAt: '2026-01-01T00:00:00Z',
  docType: 'resume',
  tags: [],
  projectContext: 'Ledger dossier',
};
const acme: Meeting = {
  _id: 'a-1',
  id: 'a-1',
  company: 'Acme',
  customInstructions: 'Be brief',
  resumeId: 'doc-1',
  isAssistant: true,
};
const globex: Meeting = { _id: 'a-2', id: 'a-2', company: 'Globex', isAssistant: true };

let root: Root;
/** The hook's latest answer, handed out by the probe after each render. */
const held: { current: ReturnType<typeof useBriefingForm> | null } = { current: null };

/** Takes the source as one prop: a `key` spread into JSX would be React's own, not the hook's. */
function Probe({
  source,
  onForm,
}: {
  source: BriefingSource;
  onForm(form: ReturnType<typeof useBriefingForm>): void;
}) {
  const form = useBriefingForm(source);
  useEffect(() => {
    onForm(form);
  });
  return null;
}

const form = {
  get form() {
    return held.current!.form;
  },
  setField: (...args: Parameters<ReturnType<typeof useBriefingForm>['setField']>) =>
    held.current!.setField(...args),
  setGroundingText: (text: string) => held.current!.setGroundingText(text),
};

const render = (props: Omit<BriefingSource, 'blank'>) =>
  act(() =>
    root.render(
      <Probe
        source={{ ...props, blank: () => EMPTY_FORM }}
        onForm={(f) => void (held.current = f)}
      />,
    ),
  );

beforeEach(() => {
  root = createRoot(document.createElement('div'));
});
afterEach(() => act(() => root.unmount()));

describe('the briefing form of a screen', () => {
  it('keeps what the user typed when the document list arrives later', async () => {
    await render({ key: 'a-1', assistant: acme, documents: [] });
    expect(form.form).toMatchObject({ company: 'Acme', notes: 'Be brief', resumeText: '' });

    await act(() => form.setField('notes', 'Answer like a staff engineer'));
    await act(() => form.setField('company', 'Acme, round 2'));
    await render({ key: 'a-1', assistant: acme, documents: [cv] });
    expect(form.form).toEqual({
      company: 'Acme, round 2',
      notes: 'Answer like a staff engineer',
      resumeId: 'doc-1',
      resumeText: 'Staff engineer at Acme',
      projectContext: 'Ledger dossier',
    });

    // A push with a changed document does not wipe a grounding text the user edited.
    await act(() => form.setGroundingText('My own words'));
    await render({
      key: 'a-1',
      assistant: acme,
      documents: [{ ...cv, content: 'Changed elsewhere' }],
    });
    expect(form.form).toMatchObject({ resumeText: 'My own words', resumeId: '' });
  });

  it('fills afresh for another assistant', async () => {
    await render({ key: 'a-1', assistant: acme, documents: [cv] });
    await act(() => form.setField('notes', 'typed for Acme'));
    await render({ key: 'a-2', assistant: globex, documents: [cv] });
    expect(form.form).toEqual({ ...EMPTY_FORM, company: 'Globex' });
  });
});
