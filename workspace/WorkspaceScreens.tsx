/**
 * Which component draws each screen of the main window.
 */
import type { ComponentType } from 'react';
import { AssistantsScreen } from './assistants/AssistantsScreen';
import { SessionComposerScreen } from './compose/SessionComposer';
import { DocumentsScreen } from './documents/DocumentsScreen';
import { HistoryScreen } from './history/HistoryScreen';
import { InsightsScreen } from './history/InsightsScreen';
import { SessionDetailScreen } from './history/SessionDetailScreen';
import { HomeScreen } from './home/HomeScreen';
import { LiveScreen } from './LiveScreen';
import type { ScreenName } from './navigation';
import { ProfileScreen } from './profile/ProfileScreen';

function EmptyScreen() {
  return <div className="ws-empty-screen" data-testid="empty-screen" />;
}

export const SCREEN_COMPONENTS: Record<ScreenName, ComponentType> = {
  launch: HomeScreen,
  compose: SessionComposerScreen,
  live: LiveScreen,
  assistants: AssistantsScreen,
  documents: DocumentsScreen,
  history: HistoryScreen,
  'history-detail': SessionDetailScreen,
  insights: InsightsScreen,
  releases: EmptyScreen,
  feedback: EmptyScreen,
  profile: ProfileScreen,
};
