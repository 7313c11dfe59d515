/**
 * The briefing form's state for one screen. A selected assistant fills the form once; later
 * changes of the assistant or the document list (a change-feed push, a load finishing) fill
 * only the fields the user has not touched, so nothing the user typed is wiped.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Meeting, WorkspaceDocument } from '../../account/workspaceRecords';
import {
  editGroundingText,
  formFromAssistant,
  linkDocument,
  refillUntouched,
  type BriefingField,
  type BriefingForm,
} from './briefing';

export interface BriefingSource {
  /** Which assistant the form belongs to; null for a form that starts from `blank`. */
  key: string | null;
  assistant: Meeting | undefined;
  documents: readonly WorkspaceDocument[];
  blank(): BriefingForm;
}

export function useBriefingForm({ key, assistant, documents, blank }: BriefingSource) {
  const [form, setForm] = useState<BriefingForm>(() =>
    assistant ? formFromAssistant(assistant, documents) : blank(),
  );
  const touched = useRef(new Set<BriefingField>());
  const filledKey = useRef(key);

  useEffect(() => {
    if (filledKey.current !== key) {
      // Another assistant: what was typed for the last one does not carry over.
      filledKey.current = key;
      touched.current.clear();
    }
    if (!assistant) return;
    const fresh = formFromAssistant(assistant, documents);
    setForm((held) => refillUntouched(held, fresh, touched.current));
  }, [key, assistant, documents]);

  const touch = (...fields: BriefingField[]) => {
    for (const field of fields) touched.current.add(field);
  };

  return {
    form,
    setField: useCallback((field: Exclude<BriefingField, 'resumeText'>, value: string) => {
      touch(field);
      setForm((held) => ({ ...held, [field]: value }));
    }, []),
    /** Typing into the grounding text, which unlinks a linked document. */
    setGroundingText: useCallback((text: string) => {
      touch('resumeText', 'resumeId');
      setForm((held) => editGroundingText(held, text));
    }, []),
    linkDocument: useCallback((doc: WorkspaceDocument | undefined) => {
      touch('resumeId', 'resumeText', 'projectContext');
      setForm((held) => linkDocument(held, doc));
    }, []),
    /** Starts over with `next`, nothing touched. */
    reset: useCallback((next: BriefingForm) => {
      touched.current.clear();
      setForm(next);
    }, []),
  };
}
