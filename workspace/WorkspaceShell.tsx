/**
 * The signed-in main window: the sidebar, the top bar and one screen at a time, plus the window's
 * notifications and the permission dialog. The "live" screen (the live overlay inside the main window, used outside the
 * shell) takes the whole window.
 */
import { Suspense, useEffect } from 'react';
import { Toaster } from 'sonner';
import { useThemeStore } from '../settings/themeStore';
import { PermissionPrompt } from './profile/PermissionPrompt';
import { Sidebar } from './frame/Sidebar';
import { TopBar } from './frame/TopBar';
import { SCREEN_TITLES, useNavigation, type ScreenName } from './navigation';
import { preloadScreens, SCREEN_COMPONENTS } from './WorkspaceScreens';
import './ui/workspace.css';

const SCREEN_PRELOAD_DELAY_MS = 2500;

/** Screens under a title row; the others carry their own headings. */
const TITLED: ReadonlySet<ScreenName> = new Set(['history-detail', 'insights', 'profile']);

function Notifications() {
  const theme = useThemeStore((s) => s.resolved);
  return <Toaster position="bottom-right" theme={theme} toastOptions={{ className: 'ws-toast' }} />;
}

/**
 * The other screens' code, once the first screen has had time to load its data and draw (the
 * window is idle for moments while it waits on the network, too early) and the window is idle.
 */
function usePreloadedScreens(): void {
  useEffect(() => {
    let idle = 0;
    const timer = setTimeout(() => {
      idle = requestIdleCallback(preloadScreens, { timeout: 3000 });
    }, SCREEN_PRELOAD_DELAY_MS);
    return () => {
      clearTimeout(timer);
      cancelIdleCallback(idle);
    };
  }, []);
}

export function WorkspaceShell() {
  const screen = useNavigation((s) => s.screen);
  usePreloadedScreens();
  if (screen === 'login') return null;
  const Screen = SCREEN_COMPONENTS[screen];
  // Every screen but home loads its code on first use.
  const content = (
    <Suspense fallback={null}>
      <Screen />
    </Suspense>
  );
  if (screen === 'live') return content;
  const title = TITLED.has(screen) ? SCREEN_TITLES[screen] : null;
  return (
    <div className="ws-shell" data-testid="workspace-shell" data-screen={screen}>
      <Sidebar />
      <div className="ws-main">
        <TopBar />
        <main className="ws-content">
          <div key={screen} className={`ws-screen ws-screen-${screen}`}>
            {title && <h1 className="ws-screen-title">{title}</h1>}
            {content}
          </div>
        </main>
      </div>
      <Notifications />
      <PermissionPrompt />
    </div>
  );
}
