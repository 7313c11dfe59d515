/**
 * Which component draws each screen of the main window. Home is drawn at start; every other
 * screen's code loads on first use, or, once the window is idle after start, ahead of it
 * (`preloadScreens`), so that moving between screens never waits.
 */
import { lazy, type ComponentType } from 'react';
import { HomeScreen } from './home/HomeScreen';
import type { ScreenName } from './navigation';

type ScreenModule = Promise<{ default: ComponentType }>;

const loaders: (() => ScreenModule)[] = [];

/** A screen whose code loads on first use. */
function later(load: () => ScreenModule): ComponentType {
  loaders.push(load);
  return lazy(load);
}

export const SCREEN_COMPONENTS: Record<ScreenName, ComponentType> = {
  launch: HomeScreen,
  compose: later(() =>
    import('./compose/SessionComposer').then((m) => ({ default: m.SessionComposerScreen })),
  ),
  live: later(() => import('./LiveScreen').then((m) => ({ default: m.LiveScreen }))),
  assistants: later(() =>
    import('./assistants/AssistantsScreen').then((m) => ({ default: m.AssistantsScreen })),
  ),
  documents: later(() =>
    import('./documents/DocumentsScreen').then((m) => ({ default: m.DocumentsScreen })),
  ),
  history: later(() =>
    import('./history/HistoryScreen').then((m) => ({ default: m.HistoryScreen })),
  ),
  'history-detail': later(() =>
    import('./history/SessionDetailScreen').then((m) => ({ default: m.SessionDetailScreen })),
  ),
  insights: later(() =>
    import('./history/InsightsScreen').then((m) => ({ default: m.InsightsScreen })),
  ),
  releases: later(() =>
    import('./releases/ReleasesScreen').then((m) => ({ default: m.ReleasesScreen })),
  ),
  feedback: later(() =>
    import('./feedback/FeedbackScreen').then((m) => ({ default: m.FeedbackScreen })),
  ),
  profile: later(() =>
    import('./profile/ProfileScreen').then((m) => ({ default: m.ProfileScreen })),
  ),
};

/** Loads every screen's code; what is loaded already costs nothing. */
export function preloadScreens(): void {
  for (const load of loaders) void load();
}
