/**
 * The parts of the briefing form that the assistant editor and the go-live composer share: the
 * numbered sections, the document picker, the grounding text and the optional extras.
 */
import { Check } from 'lucide-react';
import { useId, type ReactNode } from 'react';
import type { WorkspaceDocument } from '../../account/workspaceRecords';
import { interviewLaunchDocumentLabel, linkedDocument, type BriefingForm } from './briefing';

export const DOSSIER_PLACEHOLDER = [
  '## Payments Platform — Acme, 2022–2024',
  'What you built, the hardest trade-off, the number it moved.',
  '',
  '## Realtime Chat — Globex, 2020–2022',
].join('\n');

export const INSTRUCTIONS_HINT = "Leave empty to use Quillory's default interview prompting.";
export const INSTRUCTIONS_PLACEHOLDER =
  'Answer in first person, lead with the outcome, keep it under 45 seconds of speech.';

export function FormSection({
  number,
  done,
  title,
  optional = false,
  description,
  children,
}: {
  number: string;
  done: boolean;
  title: string;
  optional?: boolean;
  description: string;
  children: ReactNode;
}) {
  return (
    <section className="bf-section" data-done={done}>
      <span className="bf-number" aria-label={done ? `Step ${number} done` : `Step ${number}`}>
        {done ? <Check size={14} aria-hidden="true" /> : number}
      </span>
      <div className="bf-section-body">
        <h2 className="bf-section-title">
          {title}
          {optional && <span className="bf-mark">optional</span>}
        </h2>
        <p className="bf-section-text">{description}</p>
        {children}
      </div>
    </section>
  );
}

export function Field({
  label,
  required = false,
  hint,
  children,
}: {
  label: string;
  required?: boolean;
  hint?: string;
  children: (id: string) => ReactNode;
}) {
  const id = useId();
  return (
    <div className="bf-field">
      <label className="bf-label" htmlFor={id}>
        {label}
        {required && <span className="bf-mark">required</span>}
      </label>
      {children(id)}
      {hint && <p className="bf-hint">{hint}</p>}
    </div>
  );
}

const PASTE_DIRECTLY = '';

export function DocumentPicker({
  documents,
  loading,
  resumeId,
  onLink,
}: {
  documents: readonly WorkspaceDocument[];
  loading: boolean;
  resumeId: string;
  onLink(doc: WorkspaceDocument | undefined): void;
}) {
  const empty = documents.length === 0;
  const placeholder = loading
    ? 'Loading documents…'
    : empty
      ? 'No saved documents yet'
      : 'Choose from your library';
  // A link to a document that is not listed (yet) shows the placeholder until the list has it.
  const value = linkedDocument(resumeId, documents) ? resumeId : 'placeholder';
  return (
    <Field label="Link a saved document">
      {(id) => (
        <select
          id={id}
          className="bf-input"
          value={value}
          disabled={empty}
          onChange={(event) => {
            const chosen = event.target.value;
            onLink(chosen === PASTE_DIRECTLY ? undefined : linkedDocument(chosen, documents));
          }}
        >
          <option value="placeholder" disabled hidden>
            {placeholder}
          </option>
          <option value={PASTE_DIRECTLY}>Paste directly instead</option>
          {documents.map((doc) => (
            <option key={doc.id} value={doc.id}>
              {interviewLaunchDocumentLabel(doc)}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

export function TextArea({
  id,
  rows,
  value,
  placeholder,
  onChange,
}: {
  id: string;
  rows: number;
  value: string;
  placeholder: string;
  onChange(value: string): void;
}) {
  return (
    <textarea
      id={id}
      className="bf-input bf-textarea"
      rows={rows}
      value={value}
      placeholder={placeholder}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

/** The document picker and the grounding text, whose editing unlinks the document. */
export function GroundingFields({
  form,
  documents,
  documentsLoading,
  label,
  hint,
  placeholder,
  onLink,
  onText,
}: {
  form: BriefingForm;
  documents: readonly WorkspaceDocument[];
  documentsLoading: boolean;
  label: string;
  hint: string;
  placeholder: string;
  onLink(doc: WorkspaceDocument | undefined): void;
  onText(text: string): void;
}) {
  return (
    <>
      <DocumentPicker
        documents={documents}
        loading={documentsLoading}
        resumeId={form.resumeId}
        onLink={onLink}
      />
      <Field label={label} required hint={hint}>
        {(id) => (
          <TextArea
            id={id}
            rows={9}
            value={form.resumeText}
            placeholder={placeholder}
            onChange={onText}
          />
        )}
      </Field>
    </>
  );
}

/** The dossier and the system instructions. */
export function BriefingExtras({
  form,
  dossierHint,
  onChange,
}: {
  form: BriefingForm;
  dossierHint: string;
  onChange(field: 'projectContext' | 'notes', value: string): void;
}) {
  return (
    <>
      <Field label="Project dossier" hint={dossierHint}>
        {(id) => (
          <TextArea
            id={id}
            rows={6}
            value={form.projectContext}
            placeholder={DOSSIER_PLACEHOLDER}
            onChange={(value) => onChange('projectContext', value)}
          />
        )}
      </Field>
      <Field label="System instructions" hint={INSTRUCTIONS_HINT}>
        {(id) => (
          <TextArea
            id={id}
            rows={4}
            value={form.notes}
            placeholder={INSTRUCTIONS_PLACEHOLDER}
            onChange={(value) => onChange('notes', value)}
          />
        )}
      </Field>
    </>
  );
}

/** One row of the readiness (editor) or pre-flight (composer) column. */
export function CheckRow({ label, value, done }: { label: string; value: string; done: boolean }) {
  return (
    <li className="bf-check-row" data-done={done}>
      <span className="bf-check-mark" aria-hidden="true">
        {done ? <Check size={12} /> : null}
      </span>
      <span className="bf-check-label">{label}</span>
      <span className="bf-check-value">{value}</span>
    </li>
  );
}

export function FormError({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="bf-error" role="alert">
      {text}
    </div>
  );
}
