/**
 * The assistants library: the saved assistants with search, filter and sort, and their
 * operations (launch, edit, duplicate, delete); the editor for a new or a saved assistant.
 */
import * as Dialog from '@radix-ui/react-dialog';
import { Bot, Copy, Pencil, Radio, Search, Trash2, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { pageWorkspaceStore } from '../../account/pageAccount';
import { useDocuments, useMeetings } from '../../account/workspaceHooks';
import { keyOf, type Meeting } from '../../account/workspaceRecords';
import { duplicateBody, hasResume } from '../compose/briefing';
import { assistantApi } from '../compose/pageLaunch';
import { useNavigation } from '../navigation';
import { ConfirmDialog } from '../ui/ConfirmDialog';
import {
  AccentHeading,
  ExplainerBanner,
  FilterPills,
  Monogram,
  Pill,
  Skeleton,
} from '../ui/blocks';
import { notifyError, notifySuccess } from '../ui/notify';
import { AssistantComposer } from './AssistantComposer';
import {
  addedLabel,
  noMatchTexts,
  visibleAssistants,
  type LibraryFilter,
  type LibrarySort,
} from './library';
import '../compose/briefing.css';

type View = { kind: 'list' } | { kind: 'new' } | { kind: 'edit'; key: string };

/** Which dialog asked for the deletion: the card's or the editor's. */
interface PendingDelete {
  assistant: Meeting;
  fromEditor: boolean;
}

export function AssistantsScreen() {
  const assistants = useMeetings();
  const documents = useDocuments();
  const [view, setView] = useState<View>({ kind: 'list' });
  const [pendingDelete, setPendingDelete] = useState<PendingDelete | null>(null);
  const [deleteFailure, setDeleteFailure] = useState<string | null>(null);

  const confirmDelete = async () => {
    if (!pendingDelete) return;
    const key = keyOf(pendingDelete.assistant);
    const outcome = await assistantApi.remove(key);
    if (!outcome.ok) {
      setDeleteFailure(
        outcome.error ?? (outcome.answered ? 'Failed to delete' : 'Failed to delete assistant'),
      );
      return;
    }
    pageWorkspaceStore().getState().removeMeeting(key);
    setPendingDelete(null);
    if (view.kind === 'edit' && view.key === key) setView({ kind: 'list' });
  };

  const editing =
    view.kind === 'edit' ? assistants.data.find((a) => keyOf(a) === view.key) : undefined;
  const name = pendingDelete?.assistant.company ?? '';
  // An assistant deleted meanwhile (in another window) takes its editor with it.
  const showList = view.kind === 'list' || (view.kind === 'edit' && !editing);

  return (
    <>
      {showList ? (
        <Library
          assistants={assistants.data}
          loading={assistants.isLoading}
          onCreate={() => setView({ kind: 'new' })}
          onEdit={(a) => setView({ kind: 'edit', key: keyOf(a) })}
          onDelete={(a) => setPendingDelete({ assistant: a, fromEditor: false })}
          documents={documents.data}
        />
      ) : (
        <AssistantComposer
          key={view.kind === 'edit' ? view.key : 'new'}
          editing={editing}
          documents={documents.data}
          documentsLoading={documents.isLoading}
          onClose={() => setView({ kind: 'list' })}
          onDelete={(a) => setPendingDelete({ assistant: a, fromEditor: true })}
        />
      )}
      <ConfirmDialog
        open={pendingDelete !== null}
        title={pendingDelete?.fromEditor ? 'Delete this assistant?' : 'Delete Assistant?'}
        description={
          pendingDelete?.fromEditor
            ? `This permanently removes "${name}" from your library.`
            : `This will permanently remove "${name}" from your library. This action cannot be undone.`
        }
        onConfirm={confirmDelete}
        onCancel={() => setPendingDelete(null)}
      />
      <Dialog.Root open={deleteFailure !== null} onOpenChange={() => setDeleteFailure(null)}>
        <Dialog.Portal>
          <Dialog.Overlay className="ws-dialog-backdrop" />
          <Dialog.Content className="ws-dialog" role="alertdialog" aria-describedby={undefined}>
            <Dialog.Title className="ws-dialog-title">{deleteFailure}</Dialog.Title>
            <div className="ws-dialog-buttons">
              <Dialog.Close className="ws-button">OK</Dialog.Close>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </>
  );
}

function Library({
  assistants,
  loading,
  documents,
  onCreate,
  onEdit,
  onDelete,
}: {
  assistants: Meeting[];
  loading: boolean;
  documents: Parameters<typeof duplicateBody>[1];
  onCreate(): void;
  onEdit(assistant: Meeting): void;
  onDelete(assistant: Meeting): void;
}) {
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<LibraryFilter>('all');
  const [sort, setSort] = useState<LibrarySort>('recent');
  const [duplicating, setDuplicating] = useState<string | null>(null);
  const duplicateRunning = useRef(false);

  const linked = assistants.filter(hasResume).length;
  const shown = visibleAssistants(assistants, search, filter, sort);
  const noMatch = noMatchTexts(search, filter);

  const duplicate = async (assistant: Meeting) => {
    if (duplicateRunning.current) return;
    duplicateRunning.current = true;
    setDuplicating(keyOf(assistant));
    try {
      const outcome = await assistantApi.create(duplicateBody(assistant, documents));
      if (outcome.ok) {
        pageWorkspaceStore().getState().upsertMeeting(outcome.value);
        notifySuccess('Assistant copied');
      } else {
        notifyError(outcome.error ?? 'Failed to copy assistant');
      }
    } finally {
      duplicateRunning.current = false;
      setDuplicating(null);
    }
  };

  return (
    <div className="bf-screen bf-library" data-testid="assistants-library">
      <ExplainerBanner
        icon={<Bot size={18} aria-hidden="true" />}
        heading={
          <AccentHeading before="Give it the context" accent="before" after=" you need it." />
        }
        description="An assistant bundles one company, your résumé, and custom instructions into a single profile. Build it once, calmly — then launch it in one click instead of re-explaining yourself mid-interview."
        meta={
          assistants.length > 0
            ? `${assistants.length} saved · ${linked} with résumé linked`
            : 'Takes under a minute to set up your first one'
        }
        action={{ label: 'Create assistant', onClick: onCreate }}
      />

      {assistants.length === 0 && !loading && (
        <div className="bf-notice">
          <h2>Your library is empty</h2>
          <p>
            Create your first assistant above — it only takes the details you already have on hand.
          </p>
        </div>
      )}

      {assistants.length > 0 && (
        <div className="bf-toolbar">
          <div className="bf-search">
            <Search size={14} aria-hidden="true" className="bf-search-icon" />
            <input
              className="bf-input"
              value={search}
              placeholder="Search by name"
              aria-label="Search assistants"
              onChange={(event) => setSearch(event.target.value)}
            />
            {search && (
              <button
                type="button"
                className="bf-search-clear"
                aria-label="Clear search"
                onClick={() => setSearch('')}
              >
                <X size={13} aria-hidden="true" />
              </button>
            )}
          </div>
          <FilterPills<LibraryFilter>
            label="Filter assistants"
            active={filter}
            onChange={setFilter}
            options={[
              { value: 'all', label: 'Everything' },
              { value: 'linked', label: 'Résumé linked' },
              { value: 'unlinked', label: 'No résumé' },
            ]}
          />
          <div className="bf-sort">
            <span className="ws-eyebrow">Sort</span>
            <FilterPills<LibrarySort>
              label="Sort"
              active={sort}
              onChange={setSort}
              options={[
                { value: 'recent', label: 'Recent' },
                { value: 'name', label: 'A–Z' },
              ]}
            />
          </div>
        </div>
      )}

      {loading && assistants.length === 0 ? (
        <div className="bf-card-grid">
          {[0, 1, 2, 3].map((i) => (
            <Skeleton key={i} height={150} />
          ))}
        </div>
      ) : assistants.length > 0 && shown.length === 0 ? (
        <div className="bf-notice">
          <h2>{noMatch.title}</h2>
          <p>{noMatch.text}</p>
          <button
            type="button"
            className="ws-button"
            onClick={() => {
              setSearch('');
              setFilter('all');
            }}
          >
            Clear filters
          </button>
        </div>
      ) : (
        <div className="bf-card-grid">
          {shown.map((assistant) => (
            <AssistantRecordCard
              key={keyOf(assistant)}
              assistant={assistant}
              duplicating={duplicating === keyOf(assistant)}
              onEdit={() => onEdit(assistant)}
              onDuplicate={() => void duplicate(assistant)}
              onDelete={() => onDelete(assistant)}
            />
          ))}
        </div>
      )}
    </div>
  );
}

function AssistantRecordCard({
  assistant,
  duplicating,
  onEdit,
  onDuplicate,
  onDelete,
}: {
  assistant: Meeting;
  duplicating: boolean;
  onEdit(): void;
  onDuplicate(): void;
  onDelete(): void;
}) {
  const instructions = assistant.customInstructions?.trim();
  const name = assistant.company;
  return (
    <article className="bf-card" aria-label={name} data-assistant={keyOf(assistant)}>
      <div className="bf-card-head">
        <Monogram name={name} size={38} />
        <div>
          <h3>{name}</h3>
          <span className="bf-card-date">{addedLabel(assistant.createdAt)}</span>
        </div>
        {hasResume(assistant) ? (
          <Pill tone="positive">Résumé</Pill>
        ) : (
          <Pill tone="neutral">No résumé</Pill>
        )}
      </div>
      <p className="bf-card-notes">
        {instructions || 'No custom instructions — launches use your primary résumé only.'}
      </p>
      <div className="bf-card-actions">
        <button
          type="button"
          className="ws-button ws-button-accent bf-launch"
          onClick={() => useNavigation.getState().openComposer(keyOf(assistant))}
        >
          <Radio size={14} aria-hidden="true" />
          Launch
        </button>
        <button type="button" className="ws-button" aria-label={`Edit ${name}`} onClick={onEdit}>
          <Pencil size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="ws-button"
          aria-label={`Duplicate ${name}`}
          disabled={duplicating}
          onClick={onDuplicate}
        >
          <Copy size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="ws-button"
          aria-label={`Delete ${name}`}
          onClick={onDelete}
        >
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
    </article>
  );
}
