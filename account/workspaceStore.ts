/**
 * One window's workspace: the current user, assistants, sessions and documents, each loaded the
 * first time it is needed (one load at a time however many callers ask), kept in order, and kept
 * current from the backend's change feed. Stores in different windows meet only through the
 * backend.
 */
import type {
  REALTIME_SUBSCRIBE_STATES,
  RealtimeChannel,
  RealtimePostgresChangesPayload,
} from '@supabase/supabase-js';
import { createStore } from 'zustand';
import type { UiStore } from '../common/uiStore';
import type { BackendClient } from './authClient';
import { createDocumentAccess, type DocumentAccess } from './documents';
import { handRealtimeNewestToken } from './realtimeAuth';
import {
  buildCurrentUser,
  keyOf,
  newestFirst,
  normalizeDocument,
  normalizeHistory,
  normalizeMeeting,
  normalizeQaRows,
  type CurrentUser,
  type HistoryEntry,
  type Meeting,
  type Row,
  type WorkspaceDocument,
} from './workspaceRecords';

export interface WorkspaceData {
  currentUser: CurrentUser | null;
  currentUserLoading: boolean;
  currentUserLoaded: boolean;
  meetings: Meeting[];
  meetingsById: Record<string, Meeting>;
  meetingsLoading: boolean;
  meetingsLoaded: boolean;
  meetingsRealtimeReady: boolean;
  history: HistoryEntry[];
  historyById: Record<string, HistoryEntry>;
  historyLoading: boolean;
  historyLoaded: boolean;
  historySavedAt: number;
  historyRealtimeReady: boolean;
  documents: WorkspaceDocument[];
  documentsLoading: boolean;
  documentsLoaded: boolean;
}

export interface WorkspaceActions {
  ensureCurrentUser(force?: boolean): Promise<void>;
  ensureMeetings(force?: boolean): Promise<void>;
  ensureHistory(force?: boolean): Promise<void>;
  ensureHistoryEntry(id: string, force?: boolean): Promise<void>;
  ensureDocuments(force?: boolean): Promise<void>;
  upsertMeeting(record: Row | Meeting): void;
  removeMeeting(key: string): void;
  upsertHistory(record: Row | HistoryEntry): void;
  removeHistory(key: string): void;
  upsertDocument(record: WorkspaceDocument): void;
  removeDocument(id: string): void;
  replaceDocument(record: WorkspaceDocument): void;
  startMeetingsRealtime(): Promise<void>;
  startHistoryRealtime(): Promise<void>;
  /** Opens the window's app-wide change channel for the current user; answers its stop. */
  startWorkspaceSync(userId: string): () => void;
  resetWorkspace(): void;
}

export type WorkspaceState = WorkspaceData & WorkspaceActions;

export const REALTIME_LOGS = {
  meetings: '[workspace] meetings realtime failed:',
  history: '[workspace] history realtime failed:',
  cleanup: '[workspace] realtime cleanup failed:',
  sync: 'Supabase realtime sync subscription error:',
} as const;

export const WORKSPACE_SYNC_CHANNEL = 'workspace_realtime_sync';

const REOPEN_RETRY_MS = 5_000;
/** Reads of one load at most, under a steady stream of changes. */
const MAX_READS_PER_LOAD = 3;

export function initialWorkspace(): WorkspaceData {
  return {
    currentUser: null,
    currentUserLoading: false,
    currentUserLoaded: false,
    meetings: [],
    meetingsById: {},
    meetingsLoading: false,
    meetingsLoaded: false,
    meetingsRealtimeReady: false,
    history: [],
    historyById: {},
    historyLoading: false,
    historyLoaded: false,
    historySavedAt: 0,
    historyRealtimeReady: false,
    documents: [],
    documentsLoading: false,
    documentsLoaded: false,
  };
}

function byKey<T extends { _id?: string; id?: string }>(list: T[]): Record<string, T> {
  return Object.fromEntries(list.map((item) => [keyOf(item), item]));
}

/** A session merged into the one held: questions and answers already held stay without new ones. */
function mergeHistory(held: HistoryEntry | undefined, next: HistoryEntry): HistoryEntry {
  if (!held) return next;
  const merged = { ...held, ...next };
  if (!next.qaRecords && held.qaRecords) {
    merged.qaRecords = held.qaRecords;
    merged.historyDetailLoaded = held.historyDetailLoaded;
  }
  return merged;
}

type Change = RealtimePostgresChangesPayload<Row>;

export interface WorkspaceDependencies {
  client: BackendClient;
  ui: Pick<UiStore, 'getState'>;
  now?: () => number;
  log?: Pick<Console, 'warn' | 'error'>;
}

export function createWorkspaceStore({
  client,
  ui,
  now = Date.now,
  log = console,
}: WorkspaceDependencies) {
  const documents: DocumentAccess = createDocumentAccess(client, now);
  /** Loads in flight, so that concurrent callers share one. */
  const running = new Map<string, Promise<void>>();
  /** Changes the feed has applied to each list, so that a load can tell one came meanwhile. */
  const feedChanges = { meetings: 0, history: 0, documents: 0 };
  /** The per-list channels with the user they were opened for. */
  const listChannels: Record<'meetings' | 'history', { userId: string; stop(): void } | null> = {
    meetings: null,
    history: null,
  };

  async function signedInUserId(): Promise<string | null> {
    const { data } = await client.auth.getUser();
    return data.user?.id ?? null;
  }

  function singleFlight(name: string, run: () => Promise<void>): Promise<void> {
    const current = running.get(name);
    if (current) return current;
    const started = run().finally(() => {
      if (running.get(name) === started) running.delete(name);
    });
    running.set(name, started);
    return started;
  }

  function removeChannel(channel: RealtimeChannel): void {
    void client
      .removeChannel(channel)
      .catch((error: unknown) => log.warn(REALTIME_LOGS.cleanup, error));
  }

  /**
   * Joins a change channel and keeps it joined; answers the stop. After a dropped socket the
   * client joins it again by itself, but a channel the server closed (its token expired) is gone:
   * a new one is joined with the session's newest token, while someone is signed in.
   * `onStatus` hears every status of the channel in use.
   */
  function keepChannelOpen(
    name: string,
    bind: (channel: RealtimeChannel) => void,
    onStatus: (status: `${REALTIME_SUBSCRIBE_STATES}`, error?: Error) => void,
  ): () => void {
    let current: RealtimeChannel | null = null;
    let stopped = false;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const open = () => {
      if (stopped) return;
      const channel = client.channel(name);
      current = channel;
      bind(channel);
      channel.subscribe((status, error) => {
        if (stopped || current !== channel) return;
        onStatus(status, error);
        if (status !== 'CLOSED') return;
        current = null;
        reopen();
      });
    };
    // Without a session at hand (a refresh that failed for want of a network, say) it tries
    // again later; signing out stops it.
    const reopen = () =>
      void handRealtimeNewestToken(client)
        .catch(() => null)
        .then((expiresAt) => {
          if (stopped) return;
          if (expiresAt !== null) open();
          else retry = setTimeout(reopen, REOPEN_RETRY_MS);
        });
    open();
    return () => {
      stopped = true;
      clearTimeout(retry);
      if (current) removeChannel(current);
    };
  }

  const store = createStore<WorkspaceState>()((set, get) => {
    const setMeetings = (list: Meeting[]) => {
      const meetings = newestFirst(list);
      set({ meetings, meetingsById: byKey(meetings), meetingsLoaded: true });
    };
    const setHistory = (list: HistoryEntry[]) => {
      const history = newestFirst(list);
      set({ history, historyById: byKey(history), historyLoaded: true });
    };
    const setDocuments = (list: WorkspaceDocument[]) =>
      set({ documents: newestFirst(list), documentsLoaded: true });

    /** A list load: one at a time unless forced, a pending task while it runs, silent failures. */
    function loadList(
      list: 'meetings' | 'history' | 'documents',
      force: boolean,
      read: () => Promise<void>,
    ): Promise<void> {
      const loaded = get()[`${list}Loaded`];
      if (!force && (loaded || running.has(list))) return running.get(list) ?? Promise.resolve();
      const work = async () => {
        // Loading shows placeholders instead of the list: only for a list not shown yet. A
        // refresh leaves what is shown, also a loaded empty list's invitation (it would flicker).
        const shown = list === 'documents' ? get().documents : get()[list];
        if (shown.length === 0 && !loaded)
          set({ [`${list}Loading`]: true } as Partial<WorkspaceData>);
        ui.getState().startTask();
        try {
          // A change pushed while the read was on its way may be newer than what the read
          // returns, which would undo it: read again until a read saw no change arrive.
          for (let reads = 0; reads < MAX_READS_PER_LOAD; reads++) {
            const seen = feedChanges[list];
            await read();
            if (feedChanges[list] === seen) break;
          }
        } catch {
          // Nothing is shown: the list stays as it was and the next use tries again.
          set({ [`${list}Loaded`]: loaded } as Partial<WorkspaceData>);
        } finally {
          set({ [`${list}Loading`]: false } as Partial<WorkspaceData>);
          ui.getState().endTask();
        }
      };
      if (force) {
        const forced = work();
        running.set(list, forced);
        void forced.finally(() => {
          if (running.get(list) === forced) running.delete(list);
        });
        return forced;
      }
      return singleFlight(list, work);
    }

    async function requireUser(): Promise<string> {
      const uid = await signedInUserId();
      if (!uid) throw new Error('Not authenticated');
      return uid;
    }

    /**
     * Applies a deletion and answers true when the change was one. The per-list channels act
     * only when the old row carries the user's id; the app-wide one needs only the id.
     */
    function appliedDeletion(
      change: Change,
      userId: string,
      perList: boolean,
      remove: (key: string) => void,
    ): boolean {
      if (change.eventType !== 'DELETE') return false;
      const old = change.old as Row;
      if ((!perList || old.user_id === userId) && typeof old.id === 'string') remove(old.id);
      return true;
    }

    function applyMeetingChange(change: Change, userId: string, perList: boolean): void {
      feedChanges.meetings += 1;
      if (appliedDeletion(change, userId, perList, get().removeMeeting)) return;
      const row = change.new as Row;
      if (perList) {
        if (row.user_id === userId && row.id && row.is_assistant === true) get().upsertMeeting(row);
      } else if (row.is_assistant === true) get().upsertMeeting(row);
      else if (typeof row.id === 'string') get().removeMeeting(row.id);
    }

    function applyHistoryChange(change: Change, userId: string, perList: boolean): void {
      feedChanges.history += 1;
      if (appliedDeletion(change, userId, perList, get().removeHistory)) return;
      const row = change.new as Row;
      if (perList && change.eventType === 'INSERT' && get().historyById[keyOf(row)]) return;
      get().upsertHistory(row);
    }

    function applyDocumentChange(change: Change): void {
      feedChanges.documents += 1;
      if (change.eventType === 'DELETE') {
        const id = (change.old as Row).id;
        if (id !== undefined) get().removeDocument(String(id));
        return;
      }
      const doc = normalizeDocument(change.new as Row, now);
      if (doc.isArchived) get().removeDocument(doc.id);
      else get().upsertDocument(doc);
    }

    async function startListRealtime(list: 'meetings' | 'history'): Promise<void> {
      const ready = list === 'meetings' ? 'meetingsRealtimeReady' : 'historyRealtimeReady';
      const userId = await signedInUserId().catch(() => null);
      if (!userId) return;
      const held = listChannels[list];
      if (held && held.userId === userId && get()[ready]) return;
      held?.stop();
      listChannels[list] = null;
      // Marked at once, so a concurrent call does not open a second channel.
      set({ [ready]: true } as Partial<WorkspaceData>);
      try {
        const filter = `user_id=eq.${userId}`;
        const table = list === 'meetings' ? 'meetings' : 'history_logs';
        const events =
          list === 'meetings' ? (['*'] as const) : (['INSERT', 'UPDATE', 'DELETE'] as const);
        const entry = { userId, stop: () => {} };
        const current = () => listChannels[list] === entry;
        const handle = (change: Change) => {
          if (!current()) return;
          if (list === 'meetings') applyMeetingChange(change, userId, true);
          else applyHistoryChange(change, userId, true);
        };
        listChannels[list] = entry;
        entry.stop = keepChannelOpen(
          `${table}_user_${userId}`,
          (channel) => {
            for (const event of events) {
              channel.on<Row>(
                'postgres_changes',
                { event: event as '*', schema: 'public', table, filter },
                handle,
              );
            }
          },
          (status) => {
            if (current()) set({ [ready]: status === 'SUBSCRIBED' } as Partial<WorkspaceData>);
          },
        );
      } catch (error) {
        log.error(list === 'meetings' ? REALTIME_LOGS.meetings : REALTIME_LOGS.history, error);
        listChannels[list]?.stop();
        listChannels[list] = null;
        set({ [ready]: false } as Partial<WorkspaceData>);
      }
    }

    return {
      ...initialWorkspace(),

      async ensureCurrentUser(force = false) {
        const state = get();
        if (!force && (state.currentUserLoaded || state.currentUserLoading)) {
          return running.get('currentUser') ?? undefined;
        }
        const work = async () => {
          if (!get().currentUser) set({ currentUserLoading: true });
          try {
            const { data, error } = await client.auth.getUser();
            if (error || !data.user) {
              set({ currentUser: null, currentUserLoaded: true });
              return;
            }
            const profile = await client
              .from('profiles')
              .select('full_name, username, bio, role, account_role')
              .eq('id', data.user.id)
              .maybeSingle();
            const row = profile.error ? null : (profile.data as Row | null);
            set({ currentUser: buildCurrentUser(data.user, row), currentUserLoaded: true });
          } catch {
            // The previous record stays.
          } finally {
            set({ currentUserLoading: false });
          }
        };
        if (force) {
          const forced = work();
          running.set('currentUser', forced);
          return forced;
        }
        return singleFlight('currentUser', work);
      },

      ensureMeetings: (force = false) =>
        loadList('meetings', force, async () => {
          const uid = await requireUser();
          const { data, error } = await client
            .from('meetings')
            .select('*')
            .eq('user_id', uid)
            .eq('is_assistant', true);
          if (error) throw error;
          setMeetings((data as Row[]).map(normalizeMeeting));
        }),

      ensureHistory: (force = false) =>
        loadList('history', force, async () => {
          const uid = await requireUser();
          const { data, error } = await client
            .from('history_logs')
            .select('*, questions:session_qna(count)')
            .eq('user_id', uid)
            .order('created_at', { ascending: false });
          if (error) throw error;
          const held = get().historyById;
          const read = (data as Row[]).map((row) => {
            const entry = normalizeHistory(row);
            return mergeHistory(held[keyOf(entry)], entry);
          });
          const readKeys = new Set(read.map(keyOf));
          const kept = get().history.filter((entry) => !readKeys.has(keyOf(entry)));
          setHistory([...read, ...kept]);
        }),

      async ensureHistoryEntry(id, force = false) {
        if (!force && get().historyById[id]?.historyDetailLoaded) return;
        set({ historyLoading: true });
        const placeholder = (): HistoryEntry => ({
          _id: id,
          id,
          company: 'Session',
          transcript: [],
          qaRecords: [],
          duration: 0,
          historyDetailLoaded: true,
        });
        try {
          const uid = await requireUser();
          const { data, error } = await client
            .from('history_logs')
            .select('*')
            .eq('id', id)
            .eq('user_id', uid)
            .maybeSingle();
          if (error) throw error;
          if (!data) {
            get().upsertHistory(placeholder());
            return;
          }
          const qna = await client
            .from('session_qna')
            .select('*')
            .eq('history_log_id', id)
            .order('sort_order', { ascending: true });
          if (qna.error) throw qna.error;
          const entry = normalizeHistory(data as Row);
          const rows = qna.data as Row[];
          if (rows.length) entry.qaRecords = normalizeQaRows(rows);
          entry.historyDetailLoaded = true;
          get().upsertHistory(entry);
        } catch {
          const held = get().historyById[id];
          if (held) get().upsertHistory({ ...held, historyDetailLoaded: true });
          else get().upsertHistory(placeholder());
        } finally {
          set({ historyLoading: false });
        }
      },

      ensureDocuments: (force = false) =>
        loadList('documents', force, async () => setDocuments(await documents.listDocuments())),

      upsertMeeting(record) {
        const meeting = normalizeMeeting(record as Row);
        const key = keyOf(meeting);
        const others = get().meetings.filter((m) => keyOf(m) !== key);
        const held = get().meetingsById[key];
        setMeetings([...others, held ? { ...held, ...meeting } : meeting]);
      },
      removeMeeting(key) {
        setMeetings(get().meetings.filter((m) => keyOf(m) !== key));
      },
      upsertHistory(record) {
        const entry = normalizeHistory(record as Row);
        const key = keyOf(entry);
        const others = get().history.filter((h) => keyOf(h) !== key);
        setHistory([...others, mergeHistory(get().historyById[key], entry)]);
        set({ historySavedAt: now() });
      },
      removeHistory(key) {
        setHistory(get().history.filter((h) => keyOf(h) !== key));
      },
      upsertDocument(record) {
        const held = get().documents.find((d) => d.id === record.id);
        const others = get().documents.filter((d) => d.id !== record.id);
        setDocuments([...others, held ? { ...held, ...record } : record]);
      },
      removeDocument(id) {
        setDocuments(get().documents.filter((d) => d.id !== id));
      },
      replaceDocument(record) {
        const others = get()
          .documents.filter((d) => d.id !== record.id)
          .map((d) => (d.docType === 'resume' ? { ...d, isPrimary: false } : d));
        setDocuments([...others, record]);
      },

      startMeetingsRealtime: () => startListRealtime('meetings'),
      startHistoryRealtime: () => startListRealtime('history'),

      startWorkspaceSync(userId) {
        const filter = `user_id=eq.${userId}`;
        let live = true;
        // Lists read before the first join (or while the window was between users) may have
        // missed changes too: the first join counts as coming back.
        let interrupted = true;
        const bind = (channel: RealtimeChannel) => {
          const on = (table: string, apply: (change: Change) => void) =>
            channel.on<Row>(
              'postgres_changes',
              { event: '*', schema: 'public', table, filter },
              (c) => {
                if (live) apply(c);
              },
            );
          on('meetings', (c) => applyMeetingChange(c, userId, false));
          on('history_logs', (c) => applyHistoryChange(c, userId, false));
          on('resumes', applyDocumentChange);
        };
        const stop = keepChannelOpen(WORKSPACE_SYNC_CHANNEL, bind, (status, error) => {
          if (!live) return;
          if (status === 'SUBSCRIBED') {
            // Changes made while no channel was joined were never pushed: read the shown lists again.
            if (interrupted) {
              interrupted = false;
              const s = get();
              if (s.meetingsLoaded) void s.ensureMeetings(true);
              if (s.historyLoaded) void s.ensureHistory(true);
              if (s.documentsLoaded) void s.ensureDocuments(true);
            }
          } else {
            interrupted = true;
            if (status === 'CHANNEL_ERROR') log.warn(REALTIME_LOGS.sync, error);
          }
        });
        return () => {
          live = false;
          stop();
        };
      },

      resetWorkspace() {
        for (const list of ['meetings', 'history'] as const) {
          const held = listChannels[list];
          listChannels[list] = null;
          held?.stop();
        }
        running.clear();
        set(initialWorkspace());
      },
    };
  });

  return Object.assign(store, { documents });
}

export type WorkspaceStore = ReturnType<typeof createWorkspaceStore>;
