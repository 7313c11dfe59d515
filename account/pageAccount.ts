/**
 * This page's account parts: its workspace store, its session state, and the start-up that ties
 * them to the backend client (auth-state changes, the change feed's token, the deep-link hand-off
 * inside the shell, the reaction to a lost session).
 */
import { clearCachedAccessToken } from '../answers/apiClient';
import { useUiStore } from '../common/uiStore';
import {
  currentDeepLinks,
  isDesktop,
  listenForEvent,
  onDeepLinkOpened,
  showAndFocusWindow,
} from '../overlay_windows/desktopBridge';
import { pageBackend } from './authClient';
import { AUTH_COMPLETE_EVENT, createDeepLinkHandoff } from './deepLinkHandoff';
import { startDeepLinkSources } from './deepLinkSources';
import { keepRealtimeTokenCurrent } from './realtimeAuth';
import { createSessionStore, SIGN_IN_PATH, signOut, watchSession } from './sessionWatch';
import { createWorkspaceStore, type WorkspaceStore } from './workspaceStore';

let workspace: WorkspaceStore | null = null;

/** This page's workspace store, made on first use. */
export function pageWorkspaceStore(): WorkspaceStore {
  workspace ??= createWorkspaceStore({ client: pageBackend(), ui: useUiStore });
  return workspace;
}

/** This page's session state. */
export const pageSession = createSessionStore();

function sessionStorageOrMemory(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

/**
 * Starts following the session in this page; answers the stop. `keepsState` marks the live
 * overlay, which must not be reloaded when the session is lost.
 */
export function startPageAccount({ keepsState }: { keepsState: boolean }): () => void {
  const client = pageBackend();
  const store = pageWorkspaceStore();
  const insideShell = isDesktop();

  const stopWatching = watchSession({
    client,
    session: pageSession,
    insideShell,
    keepsState,
    page: () => window.location,
    load: (url) => window.location.assign(url),
    onChange(_event, signedIn) {
      clearCachedAccessToken();
      if (signedIn) void store.getState().ensureCurrentUser(true);
      else store.getState().resetWorkspace();
    },
  });
  const stopTokenHandOver = keepRealtimeTokenCurrent(client);
  const markKnown = () => pageSession.setState({ known: true });
  window.addEventListener(AUTH_COMPLETE_EVENT, markKnown);

  let stopLinks = () => {};
  if (insideShell) {
    const storage = sessionStorageOrMemory();
    const handoff = createDeepLinkHandoff({
      auth: {
        getSession: async () => (await client.auth.getSession()).data.session,
        setSession: (tokens) => client.auth.setSession(tokens),
      },
      sessionStorage: {
        getItem: (key) => storage?.getItem(key) ?? null,
        setItem: (key, value) => storage?.setItem(key, value),
        removeItem: (key) => storage?.removeItem(key),
      },
      ensureCurrentUser: (force) => store.getState().ensureCurrentUser(force),
      showAndFocus: showAndFocusWindow,
      announceComplete: () => window.dispatchEvent(new Event(AUTH_COMPLETE_EVENT)),
      nextFrame: (run) => requestAnimationFrame(run),
      pathname: () => window.location.pathname,
      replacePath: (path) => window.history.replaceState(window.history.state, '', path),
      log: console,
    });
    stopLinks = startDeepLinkSources(
      { currentDeepLinks, onDeepLinkOpened, listenForEvent },
      (url) => void handoff.handle(url),
    );
  }

  return () => {
    stopWatching();
    stopTokenHandOver();
    stopLinks();
    window.removeEventListener(AUTH_COMPLETE_EVENT, markKnown);
  };
}

/** Signs out on this device and shows the sign-in screen. */
export function signOutOfPage(): Promise<void> {
  return signOut(pageBackend(), () => window.location.assign(SIGN_IN_PATH));
}
