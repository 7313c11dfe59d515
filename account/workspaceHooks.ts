/**
 * How screens read the workspace: each hook reads this page's store and starts the loads (and
 * change channels) it needs when first shown. `WorkspaceRealtimeSync` keeps the page's app-wide
 * change channel open while a user is signed in.
 */
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { pageWorkspaceStore } from './pageAccount';
import type { DocumentChange, NewDocument } from './documents';
import type { DocType } from './workspaceRecords';
import type { WorkspaceState } from './workspaceStore';

export function useWorkspaceStore<U>(selector: (state: WorkspaceState) => U): U {
  return useStore(pageWorkspaceStore(), selector);
}

export function useCurrentUser() {
  const user = useWorkspaceStore((s) => s.currentUser);
  const loading = useWorkspaceStore((s) => s.currentUserLoading);
  useEffect(() => void pageWorkspaceStore().getState().ensureCurrentUser(), []);
  return { user, loading };
}

export function useMeetings() {
  const data = useWorkspaceStore((s) => s.meetings);
  const isLoading = useWorkspaceStore((s) => s.meetingsLoading);
  useEffect(() => {
    const state = pageWorkspaceStore().getState();
    void state.ensureMeetings();
    void state.startMeetingsRealtime();
  }, []);
  return { data, isLoading };
}

export function useHistory() {
  const data = useWorkspaceStore((s) => s.history);
  const isLoading = useWorkspaceStore((s) => s.historyLoading);
  const savedAt = useWorkspaceStore((s) => s.historySavedAt);
  const firstSavedAt = useRef(savedAt);
  useEffect(() => {
    const state = pageWorkspaceStore().getState();
    void state.ensureHistory();
    void state.startHistoryRealtime();
  }, []);
  useEffect(() => {
    if (savedAt !== firstSavedAt.current) void pageWorkspaceStore().getState().ensureHistory(true);
  }, [savedAt]);
  return { data, isLoading };
}

export function useHistoryEntry(id: string | null) {
  const data = useWorkspaceStore((s) => (id ? (s.historyById[id] ?? null) : null));
  const running = useWorkspaceStore((s) => s.historyLoading);
  useEffect(() => {
    if (id) void pageWorkspaceStore().getState().ensureHistoryEntry(id);
  }, [id]);
  return { data, isLoading: id !== null && (running || !data?.historyDetailLoaded) };
}

export function useDocuments({
  type = 'all',
  enabled = true,
}: { type?: DocType | 'all'; enabled?: boolean } = {}) {
  const all = useWorkspaceStore((s) => s.documents);
  const isLoading = useWorkspaceStore((s) => s.documentsLoading);
  useEffect(() => {
    if (enabled) void pageWorkspaceStore().getState().ensureDocuments();
  }, [enabled]);
  return { data: type === 'all' ? all : all.filter((d) => d.docType === type), isLoading };
}

/** The app-wide change channel of this page, open while a user is signed in. */
export function WorkspaceRealtimeSync() {
  const userId = useWorkspaceStore((s) => s.currentUser?.id ?? null);
  useEffect(() => {
    if (!userId) return;
    return pageWorkspaceStore().getState().startWorkspaceSync(userId);
  }, [userId]);
  return null;
}

/** An operation with a flag that is true while it runs. */
function usePendingOperation<A extends unknown[], R>(run: (...args: A) => Promise<R>) {
  const [isPending, setPending] = useState(false);
  const mutate = async (...args: A): Promise<R> => {
    setPending(true);
    try {
      return await run(...args);
    } finally {
      setPending(false);
    }
  };
  return { mutate, isPending };
}

export function useUploadDocument() {
  return usePendingOperation(async (input: NewDocument) => {
    const store = pageWorkspaceStore();
    const created = await store.documents.createDocument(input);
    store.getState().upsertDocument(created);
    return created;
  });
}

export function useUpdateDocument() {
  return usePendingOperation(async (id: string, change: DocumentChange) => {
    const store = pageWorkspaceStore();
    const updated = await store.documents.updateDocument(id, change);
    store.getState().upsertDocument(updated);
    return updated;
  });
}

export function useDocumentAction() {
  return usePendingOperation(async (id: string, action: 'delete' | 'set-primary') => {
    const store = pageWorkspaceStore();
    if (action === 'delete') {
      await store.documents.deleteDocument(id);
      store.getState().removeDocument(id);
      return true;
    }
    store.getState().replaceDocument(await store.documents.setPrimaryDocument(id));
    return true;
  });
}
