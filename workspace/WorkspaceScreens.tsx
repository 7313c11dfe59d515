/**
 * Which component draws each screen of the main window. A screen not built yet shows an empty
 * screen in its place.
 */
import type { ComponentType } from 'react';
import type { ScreenName } from './navigation';
import { WorkspacePlaceholder } from './WorkspacePlaceholder';
import { HistoryScreen } from './history/HistoryScreen';
import { InsightsScreen } from './history/InsightsScreen';
import { SessionDetailScreen } from './history/SessionDetailScreen';

function EmptyScreen() {
  return <div className="ws-empty-screen" data-testid="empty-screen" />;
}

export const SCREEN_COMPONENTS: Record<ScreenName, ComponentType> = {
  launch: WorkspacePlaceholder,
  compose: EmptyScreen,
  live: EmptyScreen,
  assistants: EmptyScreen,
  documents: EmptyScreen,
  history: HistoryScreen,
  'history-detail': SessionDetailScreen,
  insights: InsightsScreen,
  releases: EmptyScreen,
  feedback: EmptyScreen,
  profile: EmptyScreen,
};
