/**
 * Which component draws each screen of the main window. A screen not built yet shows an empty
 * screen in its place.
 */
import type { ComponentType } from 'react';
import { DocumentsScreen } from './documents/DocumentsScreen';
import type { ScreenName } from './navigation';
import { AssistantsScreen } from './assistants/AssistantsScreen';
import { SessionComposerScreen } from './compose/SessionComposer';
import { HomeScreen } from './home/HomeScreen';
import { LiveScreen } from './LiveScreen';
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
  history: EmptyScreen,
  'history-detail': EmptyScreen,
  insights: EmptyScreen,
  releases: EmptyScreen,
  feedback: EmptyScreen,
  profile: ProfileScreen,
};
