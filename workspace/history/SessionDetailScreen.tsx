/**
 * One archived session: its figures, instructions, questions with their answers (drawn as in the
 * live overlay), screenshots for administrators, its transcript, and the PDF export.
 */
import { ArrowLeft, Clock } from 'lucide-react';
import { useMemo } from 'react';
import { useCurrentUser, useHistoryEntry } from '../../account/workspaceHooks';
import type { TranscriptRow } from '../../account/workspaceRecords';
import { AIResponseRenderer } from '../../answers/AIResponseRenderer';
import { QaScreenshotsGallery } from '../../live_overlay/QaScreenshotsGallery';
import { useThemeStore } from '../../settings/themeStore';
import { useNavigation } from '../navigation';
import { DownloadSessionPdfButton } from '../report/DownloadSessionPdfButton';
import { recordAnswer } from '../report/reportRecord';
import { countSessionScreenshots, formatDetailDuration, sortQaRecords } from '../sessionFigures';
import { Skeleton, StatGrid, StatTile, Surface } from '../ui/blocks';
import './history.css';

function sessionDate(createdAt: string | undefined): string {
  const date = createdAt ? new Date(createdAt) : null;
  if (!date || Number.isNaN(date.getTime())) return 'Recent';
  return date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

function TranscriptPanel({ rows }: { rows: TranscriptRow[] }) {
  const lines = rows.filter((row) => typeof row.text === 'string' && row.text.trim());
  if (lines.length === 0) return null;
  return (
    <Surface title="Transcript" caption={`${lines.length} lines`}>
      <details className="history-transcript" data-testid="history-transcript">
        <summary>Show what was said</summary>
        <ol>
          {lines.map((row, i) => (
            <li key={i}>
              <span className="ws-eyebrow">{row.role === 'user' ? 'You' : 'Interviewer'}</span>
              <p>{String(row.text)}</p>
            </li>
          ))}
        </ol>
      </details>
    </Surface>
  );
}

export function SessionDetailScreen() {
  const sessionId = useNavigation((s) => s.selectedSessionId);
  const navigate = useNavigation((s) => s.navigate);
  const { data: session, isLoading } = useHistoryEntry(sessionId);
  const { user } = useCurrentUser();
  const isAdmin = user?.accountRole === 'admin';
  const theme = useThemeStore((s) => s.resolved);
  const records = useMemo(() => sortQaRecords(session?.qaRecords ?? []), [session]);

  const back = (
    <button type="button" className="history-back" onClick={() => navigate('history')}>
      <ArrowLeft size={14} aria-hidden="true" /> Back to archive
    </button>
  );

  if (isLoading) {
    return (
      <div className="ws-screen history-detail" data-testid="history-detail-loading">
        {[0, 1, 2, 3].map((i) => (
          <Skeleton key={i} height={i === 0 ? 28 : 64} />
        ))}
      </div>
    );
  }
  if (!session) {
    return (
      <div className="ws-screen history-detail">
        {back}
        <div className="history-empty">
          <strong>No session chosen</strong>
          <p>Open a session from the archive to see its questions and answers.</p>
        </div>
      </div>
    );
  }

  const screenshots = countSessionScreenshots(records);
  const showScreenshots = isAdmin && screenshots > 0;
  const instructions = session.customInstructions?.trim();
  return (
    <div className="ws-screen history-detail" data-testid="history-detail">
      {back}
      <header className="history-detail-header">
        <div>
          <span className="ws-eyebrow">Session</span>
          <h1 className="ws-heading" data-testid="history-detail-name">
            {session.company || 'Interview session'}
          </h1>
          <span className="history-detail-date">
            <Clock size={13} aria-hidden="true" /> {sessionDate(session.createdAt)}
          </span>
        </div>
        <DownloadSessionPdfButton
          session={{ ...session, qaRecords: records }}
          includeScreenshots={isAdmin}
        />
      </header>
      <StatGrid columns={showScreenshots ? 3 : 2}>
        <StatTile
          label="Duration"
          value={formatDetailDuration(session.duration)}
          detail="Live time"
        />
        <StatTile
          label="Answers"
          value={session.aiResponsesCount ?? 0}
          tone="accent"
          detail="Delivered in round"
        />
        {showScreenshots && (
          <StatTile label="Screenshots" value={screenshots} detail="Captured context" />
        )}
      </StatGrid>
      {instructions && (
        <Surface title="Assistant instructions" caption="Used for every answer below">
          <p className="history-instructions">{session.customInstructions}</p>
        </Surface>
      )}
      <Surface title="Questions & answers" caption={`${records.length} captured`}>
        {records.length === 0 ? (
          <div className="history-empty">
            <strong>No questions captured</strong>
            <p>
              The session ran but the assistant was never asked to answer. Trigger it from the
              overlay during your next round.
            </p>
          </div>
        ) : (
          <ol className="history-qa-list">
            {records.map((record, i) => (
              <li key={record.id || i} className="history-qa" data-testid="history-qa">
                <span className="history-qa-number">{String(i + 1).padStart(2, '0')}</span>
                <div className="history-qa-body">
                  <h3>{record.question}</h3>
                  <div className="history-answer">
                    <AIResponseRenderer
                      content={recordAnswer(record).trim() || '—'}
                      overlayTone={theme}
                      overlayOpacity={0}
                    />
                  </div>
                  {isAdmin && (
                    <QaScreenshotsGallery screenshots={record.screenshots} variant="grid" />
                  )}
                </div>
              </li>
            ))}
          </ol>
        )}
      </Surface>
      <TranscriptPanel rows={session.transcript ?? []} />
    </div>
  );
}
