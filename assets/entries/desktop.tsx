import { mountPage } from '../../common/mountPage';
import { isOverlayQuery } from '../../overlay_windows/pageBoot';
import { DesktopOverlay } from '../../live_overlay/DesktopOverlay';
import { WorkspacePlaceholder } from '../../workspace/WorkspacePlaceholder';
import { startThemeRule } from '../../settings/themeStore';
import { platformCapabilities } from '../../overlay_windows/desktopBridge';
import { interviewStore } from '../../audio/interviewStore';
import { AccountGate, OverlayAccount } from '../../account/AccountGate';

startThemeRule();
// Asked at once, so that display texts know the platform by the time they are drawn.
void platformCapabilities();
// A live change waiting to be written is not lost when the window goes away.
window.addEventListener('pagehide', interviewStore.flushPersistence);

mountPage(
  isOverlayQuery(window.location.search) ? (
    <OverlayAccount>
      <DesktopOverlay />
    </OverlayAccount>
  ) : (
    <AccountGate>
      <WorkspacePlaceholder />
    </AccountGate>
  ),
);
