import type { ReactNode } from 'react';
import { mountPage } from '../../common/mountPage';
import { startThemeRule } from '../../settings/themeStore';
import { platformCapabilities } from '../../overlay_windows/desktopBridge';
import { interviewStore } from '../../audio/interviewStore';

/** What every window's page does at start, then draws the page's content. */
export function startPage(content: () => ReactNode): void {
  startThemeRule();
  // Asked at once, so that display texts know the platform by the time they are drawn.
  void platformCapabilities();
  // A live change waiting to be written is not lost when the window goes away.
  window.addEventListener('pagehide', interviewStore.flushPersistence);
  mountPage(content());
}
