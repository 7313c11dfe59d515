/**
 * The main window's page: the sign-in gate over the workspace, and the update dialog, which shows
 * over sign-in and workspace alike.
 */
import type { ReactNode } from 'react';
import { AccountGate } from '../account/AccountGate';
import { WorkspaceShell } from './WorkspaceShell';
import { updateStore } from './releases/pageUpdates';
import { UpdateDialog } from './releases/UpdateDialog';

export function mainWindowPage(): ReactNode {
  // Only the main window looks for updates.
  updateStore.startAutomaticCheck();
  return (
    <>
      <AccountGate>
        <WorkspaceShell />
      </AccountGate>
      <UpdateDialog />
    </>
  );
}
