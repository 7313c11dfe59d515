import { mountPage } from '../../common/mountPage';
import { isOverlayQuery } from '../../overlay_windows/pageBoot';
import { DesktopOverlay } from '../../live_overlay/DesktopOverlay';
import { WorkspaceShell } from '../../workspace/WorkspaceShell';
import { startThemeRule } from '../../settings/themeStore';
import { platformCapabilities } from '../../overlay_windows/desktopBridge';
import { interviewStore } from '../../audio/interviewStore';
import { AccountGate, OverlayAccount } from '../../account/AccountGate';
import { connectOverlayPage } from '../../live_overlay/pageConnections';
import { updateStore } from '../../workspace/releases/pageUpdates';
import { UpdateDialog } from '../../workspace/releases/UpdateDialog';

startThemeRule();
// Asked at once, so that display texts know the platform by the time they are drawn.
void platformCapabilities();
// A live change waiting to be written is not lost when the window goes away.
window.addEventListener('pagehide', interviewStore.flushPersistence);

const isOverlay = isOverlayQuery(window.location.search);
// The overlay answers through the real engine and saves through the workspace data layer.
if (isOverlay) connectOverlayPage();
// Only the main window looks for updates; its dialog shows over sign-in and workspace alike.
else updateStore.startAutomaticCheck();

mountPage(
  isOverlay ? (
    <OverlayAccount>
      <DesktopOverlay />
    </OverlayAccount>
  ) : (
    <>
      <AccountGate>
        <WorkspaceShell />
      </AccountGate>
      <UpdateDialog />
    </>
  ),
);
