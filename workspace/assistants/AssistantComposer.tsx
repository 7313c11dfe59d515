/** The assistant editor: a new assistant, or the briefing of one saved assistant. */
import { ArrowLeft } from 'lucide-react';
import { useState } from 'react';
import { pageWorkspaceStore } from '../../account/pageAccount';
import { keyOf, type Meeting, type WorkspaceDocument } from '../../account/workspaceRecords';
import { assistantBody, EMPTY_FORM, formatWordCount } from '../compose/briefing';
import {
  BriefingExtras,
  CheckRow,
  Field,
  FormError,
  FormSection,
  GroundingFields,
} from '../compose/BriefingFields';
import { assistantApi } from '../compose/pageLaunch';
import { useBriefingForm } from '../compose/useBriefingForm';
import { AccentHeading, Pill } from '../ui/blocks';

export function AssistantComposer({
  editing,
  documents,
  documentsLoading,
  onClose,
  onDelete,
}: {
  /** The assistant being edited; undefined for a new one. */
  editing: Meeting | undefined;
  documents: readonly WorkspaceDocument[];
  documentsLoading: boolean;
  /** Back to the list (after a save, or on "Assistants"). */
  onClose(): void;
  onDelete(assistant: Meeting): void;
}) {
  const briefing = useBriefingForm({
    key: editing ? keyOf(editing) : null,
    assistant: editing,
    documents,
    blank: () => EMPTY_FORM,
  });
  const { form } = briefing;
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const nameDone = form.company.trim() !== '';
  const contextDone = form.resumeText.trim() !== '';
  const dossierDone = form.projectContext.trim() !== '';
  const instructionsDone = form.notes.trim() !== '';
  const valid = nameDone && contextDone;

  const submit = async () => {
    if (!nameDone) return setError('Assistant name is required.');
    if (!contextDone) return setError('Resume or context is required.');
    setSaving(true);
    setError(null);
    const body = assistantBody(form);
    const saved = editing
      ? await assistantApi.update(keyOf(editing), body)
      : await assistantApi.create(body);
    setSaving(false);
    if (!saved.ok) {
      setError(
        saved.error ?? (editing ? 'Failed to save assistant' : 'Failed to create assistant'),
      );
      return;
    }
    pageWorkspaceStore().getState().upsertMeeting(saved.value);
    onClose();
  };

  const submitLabel = saving ? 'Saving…' : editing ? 'Save changes' : 'Create assistant';
  const submitButton = (
    <button
      type="button"
      className="ws-button ws-button-accent bf-primary"
      disabled={!valid || saving}
      onClick={() => void submit()}
    >
      {submitLabel}
    </button>
  );
  const narrowStatus = valid ? 'ready to save' : nameDone ? 'context required' : 'name required';

  return (
    <div className="bf-screen" data-testid="assistant-composer">
      <header className="bf-header">
        <button type="button" className="bf-back" onClick={onClose}>
          <ArrowLeft size={14} aria-hidden="true" />
          Assistants
        </button>
        <span className="ws-eyebrow">{editing ? 'edit assistant' : 'new assistant'}</span>
        {editing ? (
          <AccentHeading before="Refine the" accent="briefing." />
        ) : (
          <AccentHeading before="Build a" accent="second brain." />
        )}
        <p className="bf-lede">
          An assistant remembers one company: its round, your résumé, and the way you want to sound.
          Launch it and the context is already loaded.
        </p>
        <Pill tone={valid ? 'positive' : 'neutral'}>{editing ? 'saved' : 'draft'}</Pill>
      </header>

      <div className="bf-columns">
        <div className="bf-main">
          <FormError text={error} />
          <FormSection
            number="01"
            done={nameDone}
            title="What is this assistant for?"
            description="Name it after the company and round so you recognise it in the launcher at a glance."
          >
            <Field label="Assistant name" required>
              {(id) => (
                <input
                  id={id}
                  className="bf-input"
                  value={form.company}
                  placeholder="Stripe — staff engineer, final round"
                  onChange={(event) => briefing.setField('company', event.target.value)}
                />
              )}
            </Field>
          </FormSection>

          <FormSection
            number="02"
            done={contextDone}
            title="What should it treat as fact?"
            description="The résumé it quotes from. Real titles, real dates, real numbers — that is what survives a follow-up question."
          >
            <GroundingFields
              form={form}
              documents={documents}
              documentsLoading={documentsLoading}
              label="Résumé or context"
              hint="Editing this text unlinks the saved document, so your library copy is never overwritten."
              placeholder="Paste your résumé, the job description, or anything the assistant should treat as fact."
              onLink={briefing.linkDocument}
              onText={briefing.setGroundingText}
            />
          </FormSection>

          <FormSection
            number="03"
            done={dossierDone || instructionsDone}
            optional
            title="How should it sound?"
            description="Optional. The dossier feeds behavioural answers; the instructions set tone and length."
          >
            <BriefingExtras
              form={form}
              dossierHint="One heading per project keeps their scopes separate, so two companies never merge into one story."
              onChange={briefing.setField}
            />
          </FormSection>
        </div>

        <aside className="bf-side" aria-label="readiness">
          <span className="ws-eyebrow">readiness</span>
          <ul className="bf-checks">
            <CheckRow label="Name" value={form.company.trim() || 'Not set'} done={nameDone} />
            <CheckRow
              label="Grounding context"
              value={contextDone ? `${formatWordCount(form.resumeText)} words` : 'Nothing attached'}
              done={contextDone}
            />
            <CheckRow
              label="Project dossier"
              value={dossierDone ? 'Added' : 'Optional'}
              done={dossierDone}
            />
            <CheckRow
              label="Instructions"
              value={instructionsDone ? 'Custom' : 'Quillory defaults'}
              done={instructionsDone}
            />
          </ul>
          {submitButton}
          {editing && (
            <div className="bf-danger-zone">
              <span className="ws-eyebrow">danger zone</span>
              <p>
                Deleting removes the assistant and its briefing. Past session transcripts are kept.
              </p>
              <button
                type="button"
                className="ws-button ws-button-danger"
                onClick={() => onDelete(editing)}
              >
                Delete assistant
              </button>
            </div>
          )}
        </aside>
      </div>

      <div className="bf-bottom-bar">
        <span className="bf-bottom-status">{narrowStatus}</span>
        {submitButton}
      </div>
    </div>
  );
}
