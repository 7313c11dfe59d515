/**
 * Which component draws each screen of the main window. A screen not built yet shows an empty
 * screen in its place.
 */
import type { ComponentType } from 'react';
import type { ScreenName } from './navigation';
import { WorkspacePlaceholder } from './WorkspacePlaceholder';
import { FeedbackScreen } from './feedback/FeedbackScreen';
import { ReleasesScreen } from './releases/ReleasesScreen';

function EmptyScreen() {
  return <div className="ws-empty-screen" data-testid="empty-screen" />;
}

export const SCREEN_COMPONENTS: Record<ScreenName, ComponentType> = {
  launch: WorkspacePlaceholder,
  compose: EmptyScreen,
  live: EmptyScreen,
  assistants: EmptyScreen,
  documents: EmptyScreen,
  history: EmptyScreen,
  'history-detail': EmptyScreen,
  insights: EmptyScreen,
  releases: ReleasesScreen,
  feedback: FeedbackScreen,
  profile: EmptyScreen,
};
