/**
 * The editor dialog: a new document (pasted, or a résumé file whose text is extracted here) or
 * changes to a saved one. Extraction and saving keep the dialog open and disabled until they end.
 */
import * as Dialog from '@radix-ui/react-dialog';
import { DocumentDialog } from './DocumentDialog';
import { FileText, Loader2, Upload } from 'lucide-react';
import { useRef, useState } from 'react';
import { useUpdateDocument, useUploadDocument } from '../../account/workspaceHooks';
import type { DocType, WorkspaceDocument } from '../../account/workspaceRecords';
import {
  capDocumentText,
  documentCutMessage,
  resumeFileProblem,
  titleFromFileName,
} from '../documentText';
import { notifyError, notifySuccess } from '../ui/notify';
import {
  DOC_TYPE_LABELS,
  defaultDocumentTitle,
  errorText,
  RESUME_FILE_ACCEPT,
} from './documentsLibrary';
import { EXTRACTION_FAILED_MESSAGE, extractResumeText } from './resumeExtraction';

export function DocumentEditor({
  editing,
  onClose,
}: {
  /** The saved document being changed; null for a new one. */
  editing: WorkspaceDocument | null;
  onClose(): void;
}) {
  const [type, setType] = useState<DocType>(editing?.docType ?? 'resume');
  const [title, setTitle] = useState(editing?.title ?? defaultDocumentTitle('resume', new Date()));
  const [content, setContent] = useState(editing?.content ?? '');
  const [file, setFile] = useState<File | null>(null);
  const [extracting, setExtracting] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  /** Bumped when the dialog closes, so a late extraction result is dropped. */
  const generation = useRef(0);
  const upload = useUploadDocument();
  const update = useUpdateDocument();
  const saving = upload.isPending || update.isPending;
  const canSave = !extracting && !saving && title.trim() !== '' && content.trim() !== '';

  const close = () => {
    generation.current++;
    onClose();
  };

  const changeType = (next: DocType) => {
    setType(next);
    setTitle(defaultDocumentTitle(next, new Date()));
    if (next === 'meeting_notes') setFile(null);
  };

  const chooseFile = async (chosen: File | undefined, input: HTMLInputElement) => {
    if (!chosen) return;
    const problem = resumeFileProblem(chosen);
    if (problem) {
      notifyError(problem);
      input.value = '';
      return;
    }
    const run = generation.current;
    setExtracting(true);
    setFile(chosen);
    try {
      const { pageReaders } = await import('./pageReaders');
      const result = await extractResumeText(chosen, pageReaders);
      if (run !== generation.current) return;
      if (result.ok) {
        const kept = capDocumentText(result.text);
        setContent(kept.text);
        setTitle(titleFromFileName(chosen.name));
        notifySuccess('Resume text extracted');
        if (kept.cut) notifyError(documentCutMessage(result.text.length));
      } else {
        setFile(null);
        notifyError(result.error || EXTRACTION_FAILED_MESSAGE);
      }
    } catch (error) {
      // The reader's code could not be loaded.
      if (run !== generation.current) return;
      setFile(null);
      notifyError(errorText(error, EXTRACTION_FAILED_MESSAGE));
    } finally {
      if (run === generation.current) setExtracting(false);
      input.value = '';
    }
  };

  const save = async () => {
    if (!canSave) return;
    const trimmed = { title: title.trim(), content: content.trim() };
    const kept = capDocumentText(trimmed.content);
    try {
      if (editing) {
        await update.mutate(editing.id, trimmed);
        notifySuccess('Document updated');
      } else {
        await upload.mutate({
          ...trimmed,
          fileType: file?.type || 'text/plain',
          fileSize: file ? file.size : trimmed.content.length,
          docType: type,
        });
        notifySuccess('Document created');
      }
      if (kept.cut) notifyError(documentCutMessage(trimmed.content.length));
      close();
    } catch (error) {
      notifyError(errorText(error, editing ? 'Failed to update' : 'Failed to create'));
    }
  };

  const primaryLabel = extracting
    ? 'Extracting…'
    : saving
      ? 'Saving…'
      : editing
        ? 'Save changes'
        : 'Add document';

  return (
    <DocumentDialog testId="document-editor" onClose={close}>
      <header className="doc-dialog-header">
        <Dialog.Title className="ws-dialog-title">
          {editing ? 'Edit document' : 'Add document'}
        </Dialog.Title>
        <Dialog.Description className="doc-dialog-caption">
          {editing
            ? 'Changes apply to every assistant already using this document.'
            : 'Upload a file or paste text — both end up as searchable context.'}
        </Dialog.Description>
      </header>
      <div className="doc-dialog-body">
        <label className="doc-field">
          <span>Type</span>
          <select
            value={type}
            disabled={editing !== null}
            onChange={(event) => changeType(event.target.value as DocType)}
          >
            <option value="" disabled>
              Select type
            </option>
            <option value="resume">{DOC_TYPE_LABELS.resume}</option>
            <option value="meeting_notes">{DOC_TYPE_LABELS.meeting_notes}</option>
          </select>
        </label>
        <label className="doc-field">
          <span>Title</span>
          <input
            value={title}
            placeholder="Document title"
            onChange={(event) => setTitle(event.target.value)}
          />
        </label>
        {type === 'resume' && (
          <div className="doc-field">
            <span>Upload résumé</span>
            <div className="doc-dropbox">
              <FileText size={18} aria-hidden="true" />
              <span className="doc-dropbox-name" data-testid="document-file-name">
                {file ? file.name : 'PDF or DOCX, under 10 MB'}
              </span>
              <button
                type="button"
                className="ws-button"
                disabled={extracting}
                onClick={() => fileInput.current?.click()}
              >
                {extracting ? (
                  <Loader2 className="ws-spin" size={14} aria-hidden="true" />
                ) : (
                  <Upload size={14} aria-hidden="true" />
                )}
                {file ? 'Replace' : 'Choose file'}
              </button>
              <input
                ref={fileInput}
                type="file"
                hidden
                accept={RESUME_FILE_ACCEPT}
                data-testid="document-file-input"
                onChange={(event) => void chooseFile(event.target.files?.[0], event.currentTarget)}
              />
            </div>
            <p className="doc-hint" aria-live="polite">
              {extracting
                ? 'Extracting every readable line…'
                : 'Extracted text lands in the content box below.'}
            </p>
          </div>
        )}
        <label className="doc-field">
          <span>Content</span>
          <textarea
            rows={10}
            value={content}
            disabled={extracting}
            placeholder={
              type === 'resume'
                ? 'Upload a PDF or DOCX above, or paste the résumé here.'
                : 'Paste the meeting note here.'
            }
            onChange={(event) => setContent(event.target.value)}
          />
        </label>
      </div>
      <footer className="ws-dialog-buttons">
        <button type="button" className="ws-button" onClick={close}>
          Cancel
        </button>
        <button
          type="button"
          className="ws-button ws-button-accent"
          disabled={!canSave}
          onClick={() => void save()}
        >
          {(extracting || saving) && <Loader2 className="ws-spin" size={14} aria-hidden="true" />}
          {primaryLabel}
        </button>
      </footer>
    </DocumentDialog>
  );
}
