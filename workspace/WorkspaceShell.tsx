/**
 * The signed-in main window: the screen the navigation shows. The page address's "screen"
 * chooses the first screen.
 */
import { useEffect } from 'react';
import { Toaster } from 'sonner';
import { resolveScreenName, useNavigation } from './navigation';
import { SCREEN_COMPONENTS } from './WorkspaceScreens';

export function WorkspaceShell() {
  const screen = useNavigation((s) => s.screen);
  useEffect(() => {
    const requested = new URLSearchParams(window.location.search).get('screen');
    useNavigation.getState().replaceScreen(resolveScreenName(requested) ?? 'launch');
  }, []);
  if (screen === 'login') return null;
  const Screen = SCREEN_COMPONENTS[screen];
  return (
    <>
      <Screen />
      {/* The one place the screens' notifications show. */}
      <Toaster position="bottom-right" />
    </>
  );
}
