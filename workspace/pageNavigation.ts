/** Ties this page's navigation to the real page: its address, the shell, the workspace store. */
import { pageWorkspaceStore } from '../account/pageAccount';
import {
  DESKTOP_NAVIGATE_EVENT,
  installedVersion,
  isDesktop,
  listenToEvent,
  setAlwaysOnTop,
} from '../overlay_windows/desktopBridge';
import { connectNavigation, useNavigation } from './navigation';

function clearPageBackground(): () => void {
  const elements = [document.documentElement, document.body];
  const previous = elements.map((el) => el.style.background);
  for (const el of elements) el.style.background = 'transparent';
  return () => elements.forEach((el, i) => (el.style.background = previous[i] ?? ''));
}

export function startPageNavigation(): () => void {
  return connectNavigation(useNavigation, {
    search: () => window.location.search,
    replaceSearch: (search) =>
      window.history.replaceState(
        window.history.state,
        '',
        `${window.location.pathname}${search}${window.location.hash}`,
      ),
    insideShell: isDesktop(),
    setAlwaysOnTop: (onTop) => void setAlwaysOnTop(onTop),
    reloadHistory: () => void pageWorkspaceStore().getState().ensureHistory(true),
    listenToNavigate: (handler) => listenToEvent(DESKTOP_NAVIGATE_EVENT, handler),
    readInstalledVersion: async () => (await installedVersion()) ?? '',
    clearBackground: clearPageBackground,
  });
}
