/**
 * Which component draws each screen of the main window.
 */
import type { ComponentType } from 'react';
import { AssistantsScreen } from './assistants/AssistantsScreen';
import { SessionComposerScreen } from './compose/SessionComposer';
import { DocumentsScreen } from './documents/DocumentsScreen';
import { FeedbackScreen } from './feedback/FeedbackScreen';
import { HistoryScreen } from './history/HistoryScreen';
import { InsightsScreen } from './history/InsightsScreen';
import { SessionDetailScreen } from './history/SessionDetailScreen';
import { HomeScreen } from './home/HomeScreen';
import { LiveScreen } from './LiveScreen';
import type { ScreenName } from './navigation';
import { ProfileScreen } from './profile/ProfileScreen';
import { ReleasesScreen } from './releases/ReleasesScreen';

export const SCREEN_COMPONENTS: Record<ScreenName, ComponentType> = {
  launch: HomeScreen,
  compose: SessionComposerScreen,
  live: LiveScreen,
  assistants: AssistantsScreen,
  documents: DocumentsScreen,
  history: HistoryScreen,
  'history-detail': SessionDetailScreen,
  insights: InsightsScreen,
  releases: ReleasesScreen,
  feedback: FeedbackScreen,
  profile: ProfileScreen,
};
