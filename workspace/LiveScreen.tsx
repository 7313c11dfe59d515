import { DesktopOverlay } from '../live_overlay/DesktopOverlay';
import { isDesktop } from '../overlay_windows/desktopBridge';

/**
 * The live session inside the main window, for a browser without the shell; inside the shell the
 * live session runs in its own overlay window.
 */
export function LiveScreen() {
  return isDesktop() ? null : <DesktopOverlay />;
}
