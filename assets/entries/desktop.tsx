import { mountPage } from '../../common/mountPage';
import { isOverlayQuery } from '../../overlay_windows/pageBoot';
import { startThemeRule } from '../../settings/themeStore';
import { platformCapabilities } from '../../overlay_windows/desktopBridge';
import { interviewStore } from '../../audio/interviewStore';

startThemeRule();
// Asked at once, so that display texts know the platform by the time they are drawn.
void platformCapabilities();
// A live change waiting to be written is not lost when the window goes away.
window.addEventListener('pagehide', interviewStore.flushPersistence);

// Each kind of window loads only its own code: the overlay opens during a live call, and the
// workspace's screens would only slow it down (and the overlay's code the main window).
if (isOverlayQuery(window.location.search)) {
  void import('../../live_overlay/overlayWindowPage').then(({ overlayWindowPage }) =>
    mountPage(overlayWindowPage()),
  );
} else {
  void import('../../workspace/mainWindowPage').then(({ mainWindowPage }) =>
    mountPage(mainWindowPage()),
  );
}
