/**
 * The main window's navigation: which screen shows, the back and forward stacks, and the
 * selections screens hand to each other (the composer's assistant, the detail screen's session).
 * One store per page; screens reach it through `useNavigation`.
 */
import { createStore } from 'zustand';
import { boundStore } from '../common/boundStore';

export const SCREENS = [
  'launch',
  'compose',
  'live',
  'assistants',
  'documents',
  'history',
  'history-detail',
  'insights',
  'releases',
  'feedback',
  'profile',
] as const;

export type ScreenName = (typeof SCREENS)[number];
/** "login" is the sign-in state, never a screen named from outside. */
export type MainScreen = ScreenName | 'login';

export const SCREEN_TITLES: Record<ScreenName, string | null> = {
  launch: 'Launch',
  compose: 'Go live',
  live: null,
  assistants: 'Assistants',
  documents: 'Documents',
  history: 'History',
  'history-detail': 'History',
  insights: 'Insights',
  releases: 'All versions',
  feedback: 'Feedback',
  profile: 'Settings',
};

/** A screen name from outside (address, navigation request): "home" and "more" mean "launch". */
export function resolveScreenName(name: unknown): ScreenName | null {
  if (name === 'home' || name === 'more') return 'launch';
  return typeof name === 'string' && (SCREENS as readonly string[]).includes(name)
    ? (name as ScreenName)
    : null;
}

export interface NavigationState {
  screen: MainScreen;
  back: MainScreen[];
  forward: MainScreen[];
  /** The composer's assistant (an assistant id), or null for an instant session. */
  selectedAssistantId: string | null;
  /** The session the detail screen shows. */
  selectedSessionId: string | null;
  navigate(screen: ScreenName): void;
  goBack(): void;
  goForward(): void;
  /** Shows a screen without touching either stack (sign-in changes, the end of a launch). */
  replaceScreen(screen: MainScreen): void;
  /** Opens the composer, with a saved assistant or for an instant session. */
  openComposer(assistantId: string | null): void;
  openSessionDetail(sessionId: string): void;
}

export function createNavigationStore(initial: MainScreen = 'login') {
  return createStore<NavigationState>()((set, get) => {
    /** Back or forward landing on home forgets the composer's assistant. */
    const landed = (screen: MainScreen) =>
      screen === 'launch' ? { screen, selectedAssistantId: null } : { screen };
    return {
      screen: initial,
      back: [],
      forward: [],
      selectedAssistantId: null,
      selectedSessionId: null,
      navigate(screen) {
        const { screen: current, back } = get();
        if (screen === current) return;
        set({ screen, back: [...back, current], forward: [] });
      },
      goBack() {
        const { screen, back, forward } = get();
        const previous = back.at(-1);
        if (previous === undefined) return;
        set({ back: back.slice(0, -1), forward: [screen, ...forward], ...landed(previous) });
      },
      goForward() {
        const { screen, back, forward } = get();
        const next = forward[0];
        if (next === undefined) return;
        set({ back: [...back, screen], forward: forward.slice(1), ...landed(next) });
      },
      replaceScreen(screen) {
        set({ screen });
      },
      openComposer(assistantId) {
        set({ selectedAssistantId: assistantId });
        get().navigate('compose');
      },
      openSessionDetail(sessionId) {
        set({ selectedSessionId: sessionId });
        get().navigate('history-detail');
      },
    };
  });
}

export type NavigationStore = ReturnType<typeof createNavigationStore>;

/** This page's navigation. */
export const useNavigation = boundStore(createNavigationStore());
