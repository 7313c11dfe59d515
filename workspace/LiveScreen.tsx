import { lazy, Suspense } from 'react';
import { isDesktop } from '../overlay_windows/desktopBridge';

const DesktopOverlay = lazy(() =>
  import('../live_overlay/DesktopOverlay').then((m) => ({ default: m.DesktopOverlay })),
);

/**
 * The live session inside the main window, for a browser without the shell; inside the shell the
 * live session runs in its own overlay window.
 */
export function LiveScreen() {
  if (isDesktop()) return null;
  return (
    <Suspense fallback={null}>
      <DesktopOverlay />
    </Suspense>
  );
}
