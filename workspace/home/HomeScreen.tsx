/** The home screen: a greeting, the workspace's figures, saved assistants and recent sessions. */
import { useEffect, useState, type ReactNode } from 'react';
import { Archive, Bot, FileText, MessageSquareText, Radio, Sparkles } from 'lucide-react';
import {
  useCurrentUser,
  useDocuments,
  useHistory,
  useMeetings,
} from '../../account/workspaceHooks';
import { Monogram, Skeleton, StatGrid, StatTile, Surface } from '../ui/blocks';
import { showHistory, useNavigation } from '../navigation';
import { greeting, hasResume, sessionRow } from './homeFigures';
import './home.css';

const SHOWN_ROWS = 4;

/** The local time, refreshed each minute so the greeting turns with the hour. */
function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(new Date()), 60_000);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}

function SkeletonRows() {
  return (
    <ul className="home-rows" aria-busy="true">
      {Array.from({ length: SHOWN_ROWS }, (_, i) => (
        <li key={i} className="home-row home-row-skeleton">
          <Skeleton width={26} height={26} />
          <span className="home-row-text">
            <Skeleton width="55%" height={12} />
            <Skeleton width="35%" height={10} />
          </span>
        </li>
      ))}
    </ul>
  );
}

function EmptyPanel({
  title,
  text,
  action,
  onAction,
}: {
  title: string;
  text: string;
  action: string;
  onAction(): void;
}) {
  return (
    <div className="home-empty">
      <p className="home-empty-title">{title}</p>
      <p className="home-empty-text">{text}</p>
      <button type="button" className="ws-button ws-button-quiet" onClick={onAction}>
        {action}
      </button>
    </div>
  );
}

function PanelAction({ label, onClick }: { label: string; onClick(): void }) {
  return (
    <button type="button" className="ws-text-button" onClick={onClick}>
      {label}
    </button>
  );
}

function Hero({ firstName, latestAssistant }: { firstName?: string; latestAssistant?: string }) {
  const now = useNow();
  return (
    <section className="home-hero ws-dark-card">
      <p className="ws-eyebrow home-hero-eyebrow">
        <span className="ws-pulse-dot" aria-hidden="true" />
        <span data-testid="home-greeting">{greeting(now, firstName)}</span>
      </p>
      <h1 className="home-hero-heading">
        Armed and <em className="ws-accent-word">invisible.</em>
      </h1>
      <p className="home-hero-lead">
        {latestAssistant !== undefined
          ? `${latestAssistant} is your most recent assistant. Its context loads with one click.`
          : 'Name the round, attach your résumé, and the overlay answers in real time.'}
      </p>
      <div className="home-hero-actions">
        <button
          type="button"
          className="ws-button ws-button-accent"
          onClick={() => useNavigation.getState().openComposer(null)}
        >
          <Radio size={15} aria-hidden="true" />
          Go live
        </button>
        <button
          type="button"
          className="ws-button ws-button-ghost-dark"
          onClick={() => useNavigation.getState().navigate('assistants')}
        >
          New assistant
        </button>
      </div>
    </section>
  );
}

function Panel({
  testId,
  icon,
  title,
  caption,
  action,
  children,
}: {
  testId: string;
  icon: ReactNode;
  title: string;
  caption: string;
  action: ReactNode;
  children: ReactNode;
}) {
  return (
    <div data-testid={testId} className="home-panel">
      <Surface icon={icon} title={title} caption={caption} action={action}>
        {children}
      </Surface>
    </div>
  );
}

export function HomeScreen() {
  const { user } = useCurrentUser();
  const assistants = useMeetings();
  const sessions = useHistory();
  const documents = useDocuments();
  const answers = sessions.data.reduce((sum, s) => sum + (s.aiResponsesCount ?? 0), 0);

  return (
    <div className="home" data-testid="home-screen">
      <Hero firstName={user?.firstName} latestAssistant={assistants.data[0]?.company} />
      <div data-testid="home-stats">
        <StatGrid columns={4}>
          <StatTile
            label="Assistants"
            icon={<Bot size={12} aria-hidden="true" />}
            value={assistants.data.length}
            detail="Configured"
          />
          <StatTile
            label="Sessions"
            icon={<Archive size={12} aria-hidden="true" />}
            value={sessions.data.length}
            detail="All time"
          />
          <StatTile
            label="Answers"
            icon={<Sparkles size={12} aria-hidden="true" />}
            value={answers}
            detail="Delivered live"
            tone="accent"
          />
          <StatTile
            label="Context"
            icon={<FileText size={12} aria-hidden="true" />}
            value={documents.data.length}
            detail="Documents"
          />
        </StatGrid>
      </div>
      <div className="home-panels">
        <Panel
          testId="home-assistants"
          icon={<Bot size={15} aria-hidden="true" />}
          title="Saved assistants"
          caption={`${assistants.data.length} ready`}
          action={
            <PanelAction
              label="Manage"
              onClick={() => useNavigation.getState().navigate('assistants')}
            />
          }
        >
          {assistants.data.length > 0 ? (
            <ul className="home-rows">
              {assistants.data.slice(0, SHOWN_ROWS).map((assistant) => (
                <li key={assistant.id}>
                  <button
                    type="button"
                    className="home-row home-row-button"
                    onClick={() => useNavigation.getState().openComposer(assistant.id)}
                  >
                    <Monogram name={assistant.company} size={26} />
                    <span className="home-row-text">
                      <span className="home-row-name">{assistant.company}</span>
                      <span className="home-row-detail">
                        {hasResume(assistant) ? 'Résumé attached' : 'No résumé attached'}
                      </span>
                    </span>
                    <span className="home-row-go">Go live</span>
                  </button>
                </li>
              ))}
            </ul>
          ) : assistants.isLoading ? (
            <SkeletonRows />
          ) : (
            <EmptyPanel
              title="No assistants yet"
              text="An assistant stores the company, role, and résumé for one round so launch takes a single click."
              action="Create assistant"
              onAction={() => useNavigation.getState().navigate('assistants')}
            />
          )}
        </Panel>
        <Panel
          testId="home-sessions"
          icon={<MessageSquareText size={15} aria-hidden="true" />}
          title="Recent sessions"
          caption={`${sessions.data.length} recorded`}
          action={<PanelAction label="Archive" onClick={showHistory} />}
        >
          {sessions.data.length > 0 ? (
            <ul className="home-rows">
              {sessions.data.slice(0, SHOWN_ROWS).map((session) => {
                const row = sessionRow(session);
                return (
                  <li key={session.id} className="home-row" data-id={session.id}>
                    <span className="home-row-text">
                      <span className="home-row-name">{row.name}</span>
                      <span className="home-row-detail">{row.date}</span>
                    </span>
                    <span className="home-row-figures">{row.figures}</span>
                  </li>
                );
              })}
            </ul>
          ) : sessions.isLoading ? (
            <SkeletonRows />
          ) : (
            <EmptyPanel
              title="No sessions recorded"
              text="Every live round is archived here with its transcript and the answers it produced."
              action="Launch assistant"
              onAction={() => useNavigation.getState().navigate('compose')}
            />
          )}
        </Panel>
      </div>
    </div>
  );
}
