/**
 * The documents library: the résumés and meeting notes the assistant may quote, with search,
 * type filters, figures, and the editor, viewer and delete confirmation.
 */
import { BookOpen, FileText, Pencil, Search, Star, StickyNote, Trash2, X } from 'lucide-react';
import { useState } from 'react';
import { useDocumentAction, useDocuments } from '../../account/workspaceHooks';
import type { WorkspaceDocument } from '../../account/workspaceRecords';
import { documentDateLabel, wordCount } from '../documentText';
import {
  AccentHeading,
  ExplainerBanner,
  FilterPills,
  Pill,
  RecordGrid,
  Skeleton,
  StatGrid,
  StatTile,
} from '../ui/blocks';
import { ConfirmDialog } from '../ui/ConfirmDialog';
import { notifyError, notifySuccess } from '../ui/notify';
import { DocumentEditor } from './DocumentEditor';
import { DocumentViewer } from './DocumentViewer';
import {
  DOC_TYPE_LABELS,
  documentPreview,
  errorText,
  filterDocuments,
  formatCount,
  libraryFigures,
  type TypeFilter,
} from './documentsLibrary';
import './documents.css';

const TYPE_OPTIONS: { value: TypeFilter; label: string }[] = [
  { value: 'all', label: 'Everything' },
  { value: 'resume', label: 'Resume' },
  { value: 'meeting_notes', label: 'Meeting note' },
];

/** The editor's subject: absent while closed, null for a new document. */
type EditorState = { document: WorkspaceDocument | null } | null;

export function DocumentsScreen() {
  const { data: documents, isLoading } = useDocuments();
  const action = useDocumentAction();
  const [search, setSearch] = useState('');
  const [type, setType] = useState<TypeFilter>('all');
  const [viewing, setViewing] = useState<WorkspaceDocument | null>(null);
  const [editor, setEditor] = useState<EditorState>(null);
  const [deleting, setDeleting] = useState<WorkspaceDocument | null>(null);

  const shown = filterDocuments(documents, search, type);
  const figures = libraryFigures(documents);
  const filtered = search.trim() !== '' || type !== 'all';
  // The viewer shows the document as it is now (after an edit or a change of primary).
  const viewed = viewing ? (documents.find((d) => d.id === viewing.id) ?? viewing) : null;

  const makePrimary = async (document: WorkspaceDocument) => {
    try {
      await action.mutate(document.id, 'set-primary');
      notifySuccess('Primary resume updated');
    } catch (error) {
      notifyError(errorText(error, 'Failed to update'));
    }
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    try {
      await action.mutate(deleting.id, 'delete');
      notifySuccess('Document removed');
      if (viewing?.id === deleting.id) setViewing(null);
      setDeleting(null);
    } catch (error) {
      notifyError(errorText(error, 'Failed to remove'));
    }
  };

  const openEditor = (document: WorkspaceDocument | null) => {
    setViewing(null);
    setEditor({ document });
  };

  return (
    <div className="ws-screen doc-screen" data-testid="documents-screen">
      <ExplainerBanner
        icon={<FileText size={20} aria-hidden="true" />}
        heading={
          <AccentHeading
            before="The material your assistant is"
            accent="allowed"
            after=" to know."
          />
        }
        description="Upload a résumé or your meeting notes once. When you link them to an assistant, it quotes your real projects, titles, and dates instead of guessing — and you can swap in new context anytime."
        meta={documents.length === 0 ? 'PDF or DOCX — takes a few seconds to parse' : undefined}
        action={{ label: 'Upload document', onClick: () => openEditor(null) }}
      />

      {documents.length > 0 && (
        <>
          <div className="doc-toolbar">
            <label className="doc-search">
              <Search size={15} aria-hidden="true" />
              <input
                type="search"
                value={search}
                placeholder="Search titles and content"
                aria-label="Search documents"
                onChange={(event) => setSearch(event.target.value)}
              />
              {search && (
                <button
                  type="button"
                  className="doc-icon-button"
                  aria-label="Clear search"
                  onClick={() => setSearch('')}
                >
                  <X size={14} aria-hidden="true" />
                </button>
              )}
            </label>
            <FilterPills<TypeFilter>
              options={TYPE_OPTIONS}
              active={type}
              onChange={setType}
              label="Type"
            />
            {filtered && (
              <span className="doc-count" data-testid="documents-shown">
                {shown.length} of {documents.length}
              </span>
            )}
          </div>
          <StatGrid columns={4}>
            <StatTile label="Résumés" value={figures.resumes} detail="Available to link" />
            <StatTile label="Notes" value={figures.notes} detail="Job specs and prep" />
            <StatTile
              label="Primary"
              value={figures.primary ? 'Set' : 'None'}
              tone={figures.primary ? 'positive' : 'warning'}
              detail={figures.primary ? figures.primary.title : 'Pick a default résumé'}
            />
            <StatTile
              label="Words indexed"
              value={formatCount(figures.words)}
              tone="accent"
              detail="Context the assistant can cite"
            />
          </StatGrid>
        </>
      )}

      {isLoading && documents.length === 0 ? (
        <RecordGrid>
          {[0, 1, 2, 3].map((n) => (
            <Skeleton key={n} height={150} />
          ))}
        </RecordGrid>
      ) : documents.length === 0 ? (
        <div className="doc-empty">
          <h2>Nothing to ground answers on yet</h2>
          <p>
            Upload a résumé above and the assistant will quote your real projects, titles, and dates
            instead of inventing generic answers.
          </p>
        </div>
      ) : shown.length === 0 ? (
        <div className="doc-empty">
          <h2>No documents match this view</h2>
          <p>Both the search term and the type filter are applied together.</p>
          <button
            type="button"
            className="ws-button"
            onClick={() => {
              setSearch('');
              setType('all');
            }}
          >
            Reset filters
          </button>
        </div>
      ) : (
        <RecordGrid>
          {shown.map((document) => (
            <DocumentRecordCard
              key={document.id}
              document={document}
              busy={action.isPending}
              onOpen={() => setViewing(document)}
              onEdit={() => openEditor(document)}
              onMakePrimary={() => void makePrimary(document)}
              onDelete={() => setDeleting(document)}
            />
          ))}
        </RecordGrid>
      )}

      {viewed && (
        <DocumentViewer
          document={viewed}
          onClose={() => setViewing(null)}
          onEdit={() => openEditor(viewed)}
          onDelete={() => setDeleting(viewed)}
        />
      )}
      {editor && <DocumentEditor editing={editor.document} onClose={() => setEditor(null)} />}
      <ConfirmDialog
        open={deleting !== null}
        title="Remove Document?"
        description="This will permanently remove this document from your library. Grounding for interviews using it will be affected."
        onConfirm={confirmDelete}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}

export function DocumentRecordCard({
  document,
  busy,
  onOpen,
  onEdit,
  onMakePrimary,
  onDelete,
}: {
  document: WorkspaceDocument;
  busy: boolean;
  onOpen(): void;
  onEdit(): void;
  onMakePrimary(): void;
  onDelete(): void;
}) {
  const isResume = document.docType === 'resume';
  const preview = documentPreview(document.content);
  return (
    <article className="ws-record-card doc-card" data-testid="document-card">
      <button type="button" className="doc-card-header" onClick={onOpen}>
        <span className={isResume ? 'doc-type-tile doc-type-resume' : 'doc-type-tile'}>
          {isResume ? (
            <BookOpen size={16} aria-hidden="true" />
          ) : (
            <StickyNote size={16} aria-hidden="true" />
          )}
        </span>
        <span className="doc-card-heading">
          <span className="doc-card-title">
            {document.title}
            {document.isPrimary && <Pill tone="accent">Primary</Pill>}
          </span>
          <span className="doc-card-meta">
            {DOC_TYPE_LABELS[document.docType]} · {documentDateLabel(document.createdAt)}
          </span>
        </span>
      </button>
      <p className={preview ? 'doc-card-preview' : 'doc-card-preview doc-muted'}>
        {preview || 'This file produced no readable text'}
      </p>
      <footer className="doc-card-footer">
        <span className="doc-card-words">{formatCount(wordCount(document.content))} words</span>
        <span className="doc-card-actions">
          <button
            type="button"
            className="doc-icon-button"
            aria-label={`Edit ${document.title}`}
            onClick={onEdit}
          >
            <Pencil size={14} aria-hidden="true" />
          </button>
          {isResume && !document.isPrimary && (
            <button
              type="button"
              className="doc-icon-button"
              aria-label={`Make ${document.title} the primary résumé`}
              onClick={onMakePrimary}
            >
              <Star size={14} aria-hidden="true" />
            </button>
          )}
          <button
            type="button"
            className="doc-icon-button"
            aria-label={`Delete ${document.title}`}
            disabled={busy}
            onClick={onDelete}
          >
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </span>
      </footer>
    </article>
  );
}
