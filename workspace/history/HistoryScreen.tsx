/**
 * The session archive: every recorded session, searchable, newest first in date groups or
 * longest first. Choosing a session opens its detail screen.
 */
import { BarChart3, History, Search, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useArchive } from './useArchive';
import type { HistoryEntry } from '../../account/workspaceRecords';
import { LogoMark } from '../../live_overlay/icons';
import { useNavigation } from '../navigation';
import { formatCardDuration, formatSessionTimestamp } from '../sessionFigures';
import { AccentHeading, ExplainerBanner, FilterPills, Pill, Skeleton } from '../ui/blocks';
import { archiveSections, type ArchiveSort } from './archiveView';
import './history.css';

const SORT_OPTIONS: { value: ArchiveSort; label: string }[] = [
  { value: 'recent', label: 'Newest' },
  { value: 'duration', label: 'Longest' },
];

export function SessionRecordCard({ session }: { session: HistoryEntry }) {
  const openSessionDetail = useNavigation((s) => s.openSessionDetail);
  const name = session.company || 'Interview session';
  return (
    <button
      type="button"
      className="ws-record-card ws-clickable history-card"
      data-testid="history-session-card"
      data-session-id={session.id}
      onClick={() => openSessionDetail(session.id)}
    >
      <span className="history-card-tile" aria-hidden="true">
        <LogoMark size={20} />
      </span>
      <span className="history-card-body">
        <span className="history-card-name">{name}</span>
        <span className="history-card-time">{formatSessionTimestamp(session.createdAt)}</span>
        <span className="history-card-pills">
          <Pill>{formatCardDuration(session.duration)}</Pill>
          <Pill tone="accent">{session.aiResponsesCount ?? 0} answers</Pill>
        </span>
      </span>
    </button>
  );
}

function SessionGrid({ sessions }: { sessions: HistoryEntry[] }) {
  return (
    <div className="ws-record-grid">
      {sessions.map((session) => (
        <SessionRecordCard key={session.id} session={session} />
      ))}
    </div>
  );
}

export function HistoryScreen() {
  const { data: sessions, isLoading } = useArchive();
  const navigate = useNavigation((s) => s.navigate);
  const openComposer = useNavigation((s) => s.openComposer);
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<ArchiveSort>('recent');
  const { shown, sections } = useMemo(
    () => archiveSections(sessions, search, sort),
    [sessions, search, sort],
  );
  const total = sessions.length;

  let content;
  if (isLoading && total === 0) {
    content = (
      <div className="ws-record-grid" data-testid="history-loading">
        {[0, 1, 2, 3].map((i) => (
          <Skeleton key={i} height={76} />
        ))}
      </div>
    );
  } else if (total === 0) {
    content = (
      <div className="history-empty" data-testid="history-empty">
        <strong>No sessions recorded yet</strong>
        <p>
          Start a session above — when you end a live round, its transcript and answers land here.
        </p>
      </div>
    );
  } else if (shown === 0) {
    content = (
      <div className="history-empty" data-testid="history-no-match">
        <strong>Nothing matches “{search}”</strong>
        <button type="button" className="ws-button" onClick={() => setSearch('')}>
          Clear search
        </button>
      </div>
    );
  } else {
    content = sections.map((section) =>
      section.label === null ? (
        <SessionGrid key="all" sessions={section.items} />
      ) : (
        <section
          key={section.label}
          className="history-group"
          data-testid="history-group"
          data-group-label={section.label}
        >
          <h2 className="ws-eyebrow">
            {section.label} · {section.items.length}
          </h2>
          <SessionGrid sessions={section.items} />
        </section>
      ),
    );
  }

  return (
    <div className="ws-screen history-screen" data-testid="history-screen">
      <ExplainerBanner
        icon={<History size={18} />}
        heading={<AccentHeading before="Every live round, kept for" accent="later" after="." />}
        description="A session is the record of one live round — its transcript, the questions that came up, and every answer the assistant gave in the moment. Reopen any of them afterward to see exactly what was said."
        meta={
          <>
            {total > 0
              ? `${total} recorded so far`
              : 'Nothing recorded yet — your first live round will land here'}
            <button
              type="button"
              className="ws-button ws-button-ghost-dark history-insights-link"
              onClick={() => navigate('insights')}
            >
              <BarChart3 size={14} aria-hidden="true" /> View insights
            </button>
          </>
        }
        action={{ label: 'Start a session', onClick: () => openComposer(null) }}
      />
      {total > 0 && (
        <div className="history-toolbar">
          <label className="history-search">
            <Search size={14} aria-hidden="true" />
            <input
              type="search"
              value={search}
              placeholder="Search by assistant or instruction"
              aria-label="Search sessions"
              data-testid="history-search"
              onChange={(event) => setSearch(event.target.value)}
            />
            {search && (
              <button type="button" aria-label="Clear search" onClick={() => setSearch('')}>
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </label>
          <FilterPills<ArchiveSort>
            options={SORT_OPTIONS}
            active={sort}
            onChange={setSort}
            label="Sort sessions"
          />
          {search && (
            <span className="history-count" data-testid="history-count">
              {shown} of {total}
            </span>
          )}
        </div>
      )}
      {content}
    </div>
  );
}
