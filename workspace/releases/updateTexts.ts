/**
 * What the update dialog and the sidebar's update button say in each state, as plain data so
 * that the words can be checked without drawing them.
 */
import type { UpdateStatus } from './updateStore';

export type DialogIcon = 'rocket' | 'sparkles' | 'download' | 'refresh';
export type DialogButton = 'later' | 'restart' | 'background' | 'done' | 'close' | 'retry';

export interface DialogContent {
  icon: DialogIcon;
  spinning: boolean;
  title: string;
  /** "v1.0.0 → v1.0.1" when the state's version is not the installed one. */
  transition: string | null;
  description: string;
  /** The current step of "Check", "Download", "Ready", "Install"; null: no step list. */
  step: number | null;
  steps: string[];
  /** Rounded percent while downloading. */
  percent: number | null;
  progress:
    | { kind: 'indeterminate'; label: string }
    | { kind: 'bar'; percent: number | null; label: string; value: string }
    | { kind: 'note'; text: string }
    | { kind: 'warning'; text: string }
    | null;
  buttons: DialogButton[];
}

function versionOf(update: UpdateStatus): string | null {
  return 'version' in update ? update.version : null;
}

function titleOf(update: UpdateStatus): string {
  switch (update.status) {
    case 'checking':
      return 'Checking for updates';
    case 'downloading':
      return `Downloading v${update.version}`;
    case 'ready-to-install':
      return `Update ready — v${update.version}`;
    case 'installing':
      return update.phase === 'restarting' ? 'Restarting Quillory' : 'Installing update';
    case 'up-to-date':
      return "You're up to date";
    case 'error':
      return 'Update failed';
    default:
      return 'Software update';
  }
}

function descriptionOf(update: UpdateStatus, installed: string, host: string): string {
  switch (update.status) {
    case 'checking':
      return `Looking for a newer build on ${host}…`;
    case 'downloading':
      return 'The update is downloading in the background. You can keep using Quillory while this finishes.';
    case 'ready-to-install':
      return 'The new version is downloaded and verified. Restart once to install — your session data is preserved.';
    case 'installing':
      return update.phase === 'restarting'
        ? 'Quillory is closing and reopening with the new version. This usually takes a few seconds.'
        : "Applying the update package. Please don't quit the app.";
    case 'up-to-date':
      return installed
        ? `You're running v${installed}, the latest published release.`
        : "You're on the latest published release.";
    case 'error':
      return update.message;
    default:
      return '';
  }
}

const STEP_OF: Partial<Record<UpdateStatus['status'], number>> = {
  checking: 0,
  downloading: 1,
  'ready-to-install': 2,
  installing: 3,
};

export function dialogContent(
  update: UpdateStatus,
  installedVersion: string,
  productHost: string,
): DialogContent {
  const version = versionOf(update);
  const percent = update.status === 'downloading' ? Math.round(100 * update.progress) : null;
  const restarting = update.status === 'installing' && update.phase === 'restarting';
  const icon: DialogIcon =
    update.status === 'installing'
      ? 'rocket'
      : update.status === 'ready-to-install' || update.status === 'up-to-date'
        ? 'sparkles'
        : update.status === 'downloading'
          ? 'download'
          : 'refresh';

  let progress: DialogContent['progress'] = null;
  if (update.status === 'checking') {
    progress = { kind: 'indeterminate', label: 'Contacting update server…' };
  } else if (update.status === 'installing') {
    progress = { kind: 'indeterminate', label: 'Almost there…' };
  } else if (update.status === 'downloading') {
    const started = update.progress > 0;
    progress = {
      kind: 'bar',
      percent: started ? percent : null,
      label: 'Downloading installer',
      value: started ? `${percent}%` : 'Starting…',
    };
  } else if (update.status === 'ready-to-install') {
    progress = {
      kind: 'note',
      text: "Restart when you're between tasks — Quillory reopens automatically on the new version.",
    };
  } else if (update.status === 'error') {
    progress = { kind: 'warning', text: update.message };
  }

  const buttons: DialogButton[] =
    update.status === 'ready-to-install'
      ? ['later', 'restart']
      : update.status === 'downloading' && update.canBackground
        ? ['background']
        : update.status === 'up-to-date'
          ? ['done']
          : update.status === 'error'
            ? ['close', 'retry']
            : [];

  return {
    icon,
    spinning: update.status === 'checking',
    title: titleOf(update),
    transition:
      installedVersion && version && version !== installedVersion
        ? `v${installedVersion} → v${version}`
        : null,
    description: descriptionOf(update, installedVersion, productHost),
    step: STEP_OF[update.status] ?? null,
    steps: [
      'Check for updates',
      'Download update',
      'Ready to install',
      restarting ? 'Restart app' : 'Install & restart',
    ],
    percent,
    progress,
    buttons,
  };
}

/** The sidebar's update button. */
export function updateButtonLabel(update: UpdateStatus): string {
  switch (update.status) {
    case 'checking':
      return 'Checking updates...';
    case 'downloading':
      return 'Downloading update...';
    case 'ready-to-install':
      return 'Update ready — restart';
    default:
      return 'Check for updates';
  }
}
