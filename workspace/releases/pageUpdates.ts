/**
 * This page's update store, over the shell's updater service and the real clock, and the hook
 * the sidebar and the dialog read it through.
 */
import { useStore } from 'zustand';
import {
  checkForUpdate,
  currentWindowLabel,
  downloadUpdate,
  installedVersion,
  installUpdate,
  isDesktop,
  restartApp,
  WINDOW_LABELS,
} from '../../overlay_windows/desktopBridge';
import { createUpdateStore, type UpdateState } from './updateStore';

export const updateStore = createUpdateStore({
  updater: {
    present: isDesktop,
    isMainWindow: async () => (await currentWindowLabel()) === WINDOW_LABELS.main,
    installedVersion,
    checkForUpdate,
    downloadUpdate,
    installUpdate,
    restartApp,
  },
  clock: {
    now: () => Date.now(),
    setTimeout: (run, ms) => window.setTimeout(run, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
  },
});

export function useUpdates<T>(select: (state: UpdateState) => T): T {
  return useStore(updateStore, select);
}
