/** The viewer dialog: a document's full text, with its edit and delete actions. */
import * as Dialog from '@radix-ui/react-dialog';
import { DocumentDialog } from './DocumentDialog';
import { Pencil, Trash2 } from 'lucide-react';
import type { WorkspaceDocument } from '../../account/workspaceRecords';
import { documentDateLabel } from '../documentText';
import { Pill } from '../ui/blocks';
import { DOC_TYPE_LABELS } from './documentsLibrary';

export function DocumentViewer({
  document,
  onClose,
  onEdit,
  onDelete,
}: {
  document: WorkspaceDocument;
  onClose(): void;
  onEdit(): void;
  onDelete(): void;
}) {
  return (
    <DocumentDialog testId="document-viewer" onClose={onClose}>
      <header className="doc-dialog-header">
        <Dialog.Title className="ws-dialog-title">{document.title}</Dialog.Title>
        <Dialog.Description className="doc-dialog-caption">
          {DOC_TYPE_LABELS[document.docType]} · added {documentDateLabel(document.createdAt)}
        </Dialog.Description>
        <div className="doc-viewer-actions">
          {document.isPrimary && <Pill tone="accent">Primary</Pill>}
          <button type="button" className="ws-button" onClick={onEdit}>
            <Pencil size={14} aria-hidden="true" />
            Edit
          </button>
          <button type="button" className="ws-button ws-button-danger" onClick={onDelete}>
            <Trash2 size={14} aria-hidden="true" />
            Delete
          </button>
        </div>
      </header>
      <div className="doc-dialog-body">
        {document.content.trim() ? (
          <pre className="doc-viewer-text">{document.content}</pre>
        ) : (
          <p className="doc-muted">This document has no readable text.</p>
        )}
      </div>
    </DocumentDialog>
  );
}
