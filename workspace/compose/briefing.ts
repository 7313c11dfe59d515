/**
 * The briefing form that the assistant editor and the go-live composer share: its fields, how it
 * is filled from a saved assistant, the request bodies built from it, and the small texts shown
 * beside it (default session name, document labels, word counts).
 */
import { keyOf, type Meeting, type WorkspaceDocument } from '../../account/workspaceRecords';

export interface BriefingForm {
  /** The assistant's name; in an instant session, the session's name. */
  company: string;
  /** System instructions. */
  notes: string;
  /** The linked document's id, or the empty text. */
  resumeId: string;
  /** Grounding text. */
  resumeText: string;
  /** Project dossier. */
  projectContext: string;
}

export type BriefingField = keyof BriefingForm;

export const BRIEFING_FIELDS: readonly BriefingField[] = [
  'company',
  'notes',
  'resumeId',
  'resumeText',
  'projectContext',
];

export const EMPTY_FORM: BriefingForm = {
  company: '',
  notes: '',
  resumeId: '',
  resumeText: '',
  projectContext: '',
};

const two = (n: number) => String(n).padStart(2, '0');

/** "Quillory Assistant 2026-01-05 01:30 PM", at `now` in local time. */
export function buildDefaultInterviewSessionName(now: Date = new Date()): string {
  const hours = now.getHours();
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  const clock = `${two(hours % 12 || 12)}:${two(now.getMinutes())} ${hours < 12 ? 'AM' : 'PM'}`;
  return `Quillory Assistant ${date} ${clock}`;
}

/** How a document is named in the pickers: "Resume - Jane Doe CV". */
export function interviewLaunchDocumentLabel(
  doc: Pick<WorkspaceDocument, 'docType' | 'title'>,
): string {
  return `${doc.docType === 'meeting_notes' ? 'Meeting note' : 'Resume'} - ${doc.title}`;
}

export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed ? trimmed.split(/\s+/).length : 0;
}

/** A word count with the user's thousands separators. */
export function formatWordCount(text: string, locale?: string): string {
  return countWords(text).toLocaleString(locale);
}

/** An assistant has a résumé when it links a document or carries its own text. */
export function hasResume(assistant: Pick<Meeting, 'resumeId' | 'resumeText'>): boolean {
  return Boolean(assistant.resumeId || assistant.resumeText);
}

export function linkedDocument(
  resumeId: string | undefined,
  documents: readonly WorkspaceDocument[],
): WorkspaceDocument | undefined {
  return resumeId ? documents.find((doc) => doc.id === resumeId) : undefined;
}

/**
 * The form for a saved assistant: its own texts, and the linked document's text and dossier
 * where the assistant has none of its own.
 */
export function formFromAssistant(
  assistant: Meeting,
  documents: readonly WorkspaceDocument[],
): BriefingForm {
  const doc = linkedDocument(assistant.resumeId, documents);
  return {
    company: assistant.company,
    notes: assistant.customInstructions || assistant.notes || '',
    resumeId: assistant.resumeId ?? '',
    resumeText: assistant.resumeText || doc?.content || '',
    projectContext: assistant.projectContext || doc?.projectContext || '',
  };
}

/**
 * A fresh fill applied over what the user has already typed: fields the user touched keep their
 * text, the others take the fresh value (the document list or the assistant changed meanwhile).
 */
export function refillUntouched(
  form: BriefingForm,
  fresh: BriefingForm,
  touched: ReadonlySet<BriefingField>,
): BriefingForm {
  const next = { ...form };
  for (const field of BRIEFING_FIELDS) if (!touched.has(field)) next[field] = fresh[field];
  return next;
}

/** Linking a document: its text, and its dossier when it has one; "" removes the link. */
export function linkDocument(form: BriefingForm, doc: WorkspaceDocument | undefined): BriefingForm {
  if (!doc) return { ...form, resumeId: '' };
  return {
    ...form,
    resumeId: doc.id,
    resumeText: doc.content,
    projectContext: doc.projectContext || form.projectContext,
  };
}

/** Editing the grounding text unlinks the document, so the library copy is never overwritten. */
export function editGroundingText(form: BriefingForm, text: string): BriefingForm {
  return { ...form, resumeText: text, resumeId: '' };
}

/** The body of the editor's create and save requests. */
export function assistantBody(form: BriefingForm) {
  const dossier = form.projectContext.trim();
  return {
    company: form.company.trim(),
    customInstructions: form.notes.trim(),
    resumeId: form.resumeId || null,
    resumeText: form.resumeText,
    projectContext: dossier || null,
    isAssistant: true as const,
  };
}

/** The body of "Save as assistant, then go live": empty fields are left out. */
export function instantAssistantBody(form: BriefingForm): Record<string, unknown> {
  const body: Record<string, unknown> = { company: form.company.trim() };
  const notes = form.notes.trim();
  const dossier = form.projectContext.trim();
  if (notes) body.customInstructions = notes;
  if (form.resumeId) body.resumeId = form.resumeId;
  if (form.resumeText.trim()) body.resumeText = form.resumeText;
  if (dossier) body.projectContext = dossier;
  body.isAssistant = true;
  return body;
}

/** The body that copies an assistant as "<name> (Copy)". */
export function duplicateBody(
  assistant: Meeting,
  documents: readonly WorkspaceDocument[],
): Record<string, unknown> {
  const doc = linkedDocument(assistant.resumeId, documents);
  const body: Record<string, unknown> = { company: `${assistant.company} (Copy)` };
  const instructions = assistant.customInstructions ?? assistant.notes;
  if (instructions !== undefined) body.customInstructions = instructions;
  if (assistant.resumeId) body.resumeId = assistant.resumeId;
  body.resumeText = assistant.resumeText || doc?.content || '';
  const dossier = assistant.projectContext ?? doc?.projectContext ?? '';
  if (dossier) body.projectContext = dossier;
  body.isAssistant = true;
  return body;
}

/** What the composer hands to the launch. */
export interface LaunchRequest {
  sessionName: string;
  resumeText: string;
  notes: string;
  projectContext: string;
}

export function launchRequestOf(form: BriefingForm): LaunchRequest {
  return {
    sessionName: form.company.trim() || 'Session',
    resumeText: form.resumeText.trim(),
    notes: form.notes.trim(),
    projectContext: form.projectContext.trim(),
  };
}

/** Finds an assistant by its key (`_id` or `id`). */
export function assistantByKey(
  assistants: readonly Meeting[],
  key: string | null,
): Meeting | undefined {
  return key ? assistants.find((a) => keyOf(a) === key) : undefined;
}
