import type { ReactNode } from 'react';
import { mountPage } from '../../common/mountPage';
import { isOverlayQuery } from '../../overlay_windows/pageBoot';
import { startThemeRule } from '../../settings/themeStore';
import { platformCapabilities } from '../../overlay_windows/desktopBridge';
import { interviewStore } from '../../audio/interviewStore';
import { AccountGate, OverlayAccount } from '../../account/AccountGate';
import { WorkspaceShell } from '../../workspace/WorkspaceShell';
import { updateStore } from '../../workspace/releases/pageUpdates';
import { UpdateDialog } from '../../workspace/releases/UpdateDialog';

startThemeRule();
// Asked at once, so that display texts know the platform by the time they are drawn.
void platformCapabilities();
// A live change waiting to be written is not lost when the window goes away.
window.addEventListener('pagehide', interviewStore.flushPersistence);

// The main window starts sooner without the live overlay's code, which only overlay windows load.
async function overlayPage(): Promise<ReactNode> {
  const [{ DesktopOverlay }, { connectOverlayPage }] = await Promise.all([
    import('../../live_overlay/DesktopOverlay'),
    import('../../live_overlay/pageConnections'),
  ]);
  // The overlay answers through the real engine and saves through the workspace data layer.
  connectOverlayPage();
  return (
    <OverlayAccount>
      <DesktopOverlay />
    </OverlayAccount>
  );
}

if (isOverlayQuery(window.location.search)) {
  void overlayPage().then(mountPage);
} else {
  // Only the main window looks for updates; its dialog shows over sign-in and workspace alike.
  updateStore.startAutomaticCheck();
  mountPage(
    <>
      <AccountGate>
        <WorkspaceShell />
      </AccountGate>
      <UpdateDialog />
    </>,
  );
}
