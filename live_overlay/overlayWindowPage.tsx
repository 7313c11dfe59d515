/**
 * An overlay window's page: the live surface, answering through the real engine and saving
 * through the workspace data layer.
 */
import type { ReactNode } from 'react';
import { OverlayAccount, OverlaySessionLost, PrimaryResumeLine } from '../account/AccountGate';
import { DesktopOverlay } from './DesktopOverlay';
import { connectOverlayPage } from './pageConnections';

export function overlayWindowPage(): ReactNode {
  connectOverlayPage();
  return (
    <OverlayAccount>
      <DesktopOverlay
        account={{ notice: <OverlaySessionLost />, grounding: <PrimaryResumeLine /> }}
      />
    </OverlayAccount>
  );
}
