/** Practice analytics: figures over every recorded session and the last seven days. */
import { BarChart3 } from 'lucide-react';
import { useMemo } from 'react';
import { useArchive } from './useArchive';
import { useNavigation } from '../navigation';
import { sessionInsights, type SessionInsights } from '../sessionFigures';
import { readOut } from './archiveView';
import { Skeleton, StatGrid, StatTile, Surface } from '../ui/blocks';
import './history.css';

function WeekChart({ figures }: { figures: SessionInsights }) {
  return (
    <div className="insights-chart" data-testid="insights-chart">
      {figures.lastSevenDays.map((day, i) => {
        const height = day.count > 0 ? Math.max((day.count / figures.tallestDay) * 100, 8) : 3;
        return (
          <div key={i} className="insights-column" data-count={day.count}>
            <span className="insights-count">{day.count > 0 ? day.count : ''}</span>
            <span className="insights-bar-track">
              <span
                className={day.count > 0 ? 'insights-bar insights-bar-on' : 'insights-bar'}
                style={{ height: `${height}%` }}
              />
            </span>
            <span className="insights-day">{day.label}</span>
          </div>
        );
      })}
    </div>
  );
}

export function InsightsScreen() {
  const { data: sessions, isLoading } = useArchive();
  const navigate = useNavigation((s) => s.navigate);
  const figures = useMemo(() => sessionInsights(sessions), [sessions]);

  let content;
  if (isLoading && sessions.length === 0) {
    content = (
      <div className="insights-loading">
        <Skeleton height={86} />
        <div className="insights-pair">
          <Skeleton height={196} />
          <Skeleton height={196} />
        </div>
        <Skeleton height={148} />
      </div>
    );
  } else if (sessions.length === 0) {
    content = (
      <Surface title="Nothing to analyse yet">
        <div className="history-empty" data-testid="insights-empty">
          <p>
            Analytics are built entirely from completed sessions. Run one live round and this screen
            fills in.
          </p>
          <button type="button" className="ws-button" onClick={() => navigate('history')}>
            Back to archive
          </button>
        </div>
      </Surface>
    );
  } else {
    const maxAnswers = Math.max(figures.answers, 1);
    content = (
      <>
        <StatGrid columns={4}>
          <StatTile label="Sessions" value={figures.sessions} detail="All time" />
          <StatTile label="Live time" value={`${figures.liveMinutes}m`} />
          <StatTile label="Answers" value={figures.answers} tone="accent" detail="Delivered live" />
          <StatTile
            label="Per session"
            value={figures.answersPerSession}
            detail="Average answers"
          />
        </StatGrid>
        <div className="insights-pair">
          <Surface title="Last 7 days" caption={`${figures.activeDays} active days`}>
            <WeekChart figures={figures} />
          </Surface>
          <Surface title="Most assisted" caption="Ranked by answers delivered">
            {figures.mostAssisted.length === 0 ? (
              <div className="history-empty">
                <strong>No answers recorded</strong>
                <p>Sessions rank here once the assistant has answered at least one question.</p>
              </div>
            ) : (
              <ol className="insights-ranking" data-testid="insights-ranking">
                {figures.mostAssisted.map((session) => {
                  const answers = session.aiResponsesCount ?? 0;
                  return (
                    <li key={session.id}>
                      <span className="insights-rank-name">{session.company || 'Session'}</span>
                      <span className="insights-rank-track">
                        <span
                          className="insights-rank-fill"
                          style={{ width: `${Math.round((answers / maxAnswers) * 100)}%` }}
                        />
                      </span>
                      <span className="insights-rank-count">{answers}</span>
                    </li>
                  );
                })}
              </ol>
            )}
          </Surface>
        </div>
        <Surface title="Read-out" caption="What the numbers say this week">
          <dl className="insights-readout" data-testid="insights-readout">
            {readOut(figures).map((item) => (
              <div key={item.title}>
                <dt>{item.title}</dt>
                <dd>{item.text}</dd>
              </div>
            ))}
          </dl>
        </Surface>
      </>
    );
  }

  return (
    <div className="ws-screen insights-screen" data-testid="insights-screen">
      <header className="history-detail-header">
        <div>
          <span className="ws-eyebrow">
            <BarChart3 size={13} aria-hidden="true" /> Insights
          </span>
          <h1 className="ws-heading">Practice analytics</h1>
          <p className="insights-intro">
            Where your live minutes went and which rounds leaned on the assistant most.
          </p>
        </div>
        <button type="button" className="ws-button" onClick={() => navigate('history')}>
          Archive
        </button>
      </header>
      {content}
    </div>
  );
}
