/**
 * The main window's navigation: which screen shows, the back and forward stacks, the sign-in
 * gate (with the return to the screen the address asked for), and the selections screens hand to
 * each other (the composer's assistant, the detail screen's session). One store per page; screens
 * reach it through `useNavigation`. `connectNavigation` ties it to the page: the address, the
 * navigation requests of other windows and the side effects of showing a screen.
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

/** The screen a page address asks for: its "screen" parameter, else home. */
export function screenFromAddress(search: string): ScreenName {
  return resolveScreenName(new URLSearchParams(search).get('screen')) ?? 'launch';
}

export interface NavigationState {
  screen: MainScreen;
  /** Where the page goes once signed in (the address's screen). */
  initialScreen: ScreenName;
  /** The sign-in state has been reported at least once. */
  sessionKnown: boolean;
  /** The installed version, read once from the shell; empty until known. */
  installedVersion: string;
  /** Counts the explicit asks for a fresh session list (see `showHistory`). */
  historyReloads: number;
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
  /** Shows the archive with a fresh session list, also when it already shows. */
  showHistory(): void;
  /** A report of the sign-in state: signed in leaves "login" for the initial screen. */
  sessionReported(signedIn: boolean): void;
  /** The deep-link hand-off finished signing in. */
  authCompleted(): void;
  /** A navigation request from another window; names that resolve to no screen are ignored. */
  requestScreen(name: unknown): void;
}

export function createNavigationStore(
  initial: MainScreen = 'login',
  initialScreen: ScreenName = 'launch',
) {
  return createStore<NavigationState>()((set, get) => {
    /** Back or forward landing on home forgets the composer's assistant. */
    const landed = (screen: MainScreen) =>
      screen === 'launch' ? { screen, selectedAssistantId: null } : { screen };
    return {
      screen: initial,
      initialScreen,
      sessionKnown: false,
      installedVersion: '',
      historyReloads: 0,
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
      showHistory() {
        const { screen, back, historyReloads } = get();
        const reload = { historyReloads: historyReloads + 1 };
        if (screen === 'history') set(reload);
        else set({ ...reload, screen: 'history', back: [...back, screen], forward: [] });
      },
      sessionReported(signedIn) {
        const { screen, initialScreen: next } = get();
        if (!signedIn) set({ screen: 'login', sessionKnown: true });
        else set({ screen: screen === 'login' ? next : screen, sessionKnown: true });
      },
      authCompleted() {
        const { screen, initialScreen: next } = get();
        set({ screen: screen === 'login' ? next : screen, sessionKnown: true });
      },
      requestScreen(name) {
        const screen = resolveScreenName(name);
        if (screen) get().navigate(screen);
      },
    };
  });
}

export type NavigationStore = ReturnType<typeof createNavigationStore>;

/** What showing a screen touches outside the store. */
export interface NavigationPage {
  search(): string;
  /** Replaces the address without a new history entry. */
  replaceSearch(search: string): void;
  insideShell: boolean;
  setAlwaysOnTop(onTop: boolean): unknown;
  reloadHistory(): unknown;
  /** Listens to "velmo-desktop-navigate"; answers the stop. */
  listenToNavigate(handler: (payload: unknown) => void): () => void;
  readInstalledVersion(): Promise<string>;
  /** Makes the page background transparent; answers the function that restores it. */
  clearBackground(): () => void;
}

/** The address for a screen: "screen" set to its name, removed for home. */
export function searchForScreen(search: string, screen: ScreenName): string {
  const params = new URLSearchParams(search);
  if (screen === 'launch') params.delete('screen');
  else params.set('screen', screen);
  const text = params.toString();
  return text ? `?${text}` : '';
}

/** Ties a navigation store to its page; answers the function that unties it. */
export function connectNavigation(store: NavigationStore, page: NavigationPage): () => void {
  let restoreBackground: (() => void) | null = null;
  const shown = (screen: MainScreen) => {
    if (page.insideShell && screen !== 'live') page.setAlwaysOnTop(false);
    if (!page.insideShell && screen === 'live') restoreBackground ??= page.clearBackground();
    else if (screen !== 'live' && restoreBackground) {
      restoreBackground();
      restoreBackground = null;
    }
    if (screen !== 'login') {
      const search = searchForScreen(page.search(), screen);
      if (search !== page.search()) page.replaceSearch(search);
    }
  };
  const unsubscribe = store.subscribe((state, previous) => {
    const changed = state.screen !== previous.screen;
    // Showing the archive, by any route, reads its list afresh.
    if ((changed && state.screen === 'history') || state.historyReloads !== previous.historyReloads)
      page.reloadHistory();
    if (changed) shown(state.screen);
  });
  const first = store.getState().screen;
  if (first === 'history') page.reloadHistory();
  if (first !== 'login') shown(first);
  const stopListening = page.insideShell
    ? page.listenToNavigate((payload) =>
        store.getState().requestScreen((payload as { screen?: unknown } | null)?.screen),
      )
    : () => {};
  let active = true;
  if (!store.getState().installedVersion) {
    void page.readInstalledVersion().then((version) => {
      if (active && version) store.setState({ installedVersion: version });
    });
  }
  return () => {
    active = false;
    unsubscribe();
    stopListening();
    restoreBackground?.();
  };
}

/** This page's navigation. */
export const useNavigation = boundStore(
  createNavigationStore('login', screenFromAddress(globalThis.location?.search ?? '')),
);

export function showHistory(): void {
  useNavigation.getState().showHistory();
}
