import type { ReactNode } from 'react';
import { isOverlayQuery } from '../../overlay_windows/pageBoot';

/**
 * What this window draws: the main window's page or an overlay window's, never both (the overlay
 * opens during a live call, and the workspace's screens would only slow it down). Imported first
 * by the entry, so that the page's own code is asked for before the shared code is run.
 */
export const windowContent: Promise<() => ReactNode> = isOverlayQuery(window.location.search)
  ? import('../../live_overlay/overlayWindowPage').then((m) => m.overlayWindowPage)
  : import('../../workspace/mainWindowPage').then((m) => m.mainWindowPage);
