/**
 * The update dialog: what the updater is doing, its steps and progress, and the choices the
 * current state offers. It may be dismissed only where nothing is lost by it.
 */
import * as Dialog from '@radix-ui/react-dialog';
import { AlertTriangle, Check, Download, Loader2, RefreshCw, Rocket, Sparkles } from 'lucide-react';
import { getPublicWebUrl } from '../../answers/apiClient';
import { updateStore, useUpdates } from './pageUpdates';
import { dialogContent, type DialogButton, type DialogIcon } from './updateTexts';
import { dialogVisible, dismissible, type UpdateStore } from './updateStore';
import './releases.css';

const ICONS: Record<DialogIcon, typeof Rocket> = {
  rocket: Rocket,
  sparkles: Sparkles,
  download: Download,
  refresh: RefreshCw,
};

function hostOf(origin: string): string {
  try {
    return new URL(origin).hostname;
  } catch {
    return origin;
  }
}

function buttonsFor(
  store: UpdateStore,
): Record<DialogButton, { label: string; run(): void; accent?: boolean }> {
  return {
    later: { label: 'Later', run: store.closeDialog },
    restart: {
      label: 'Restart to install',
      run: () => void store.installAndRelaunch(),
      accent: true,
    },
    background: { label: 'Continue in background', run: store.closeDialog },
    done: { label: 'Done', run: store.closeDialog, accent: true },
    close: { label: 'Close', run: store.closeDialog },
    retry: { label: 'Try again', run: () => void store.checkForUpdates('manual'), accent: true },
  };
}

export function UpdateDialog() {
  const store = updateStore;
  const open = useUpdates(dialogVisible);
  const update = useUpdates((s) => s.update);
  const installed = useUpdates((s) => s.installedVersion);
  const content = dialogContent(update, installed, hostOf(getPublicWebUrl()));
  const Icon = ICONS[content.icon];
  const buttons = buttonsFor(store);
  const keepOpen = (event: Event) => {
    if (!dismissible(update)) event.preventDefault();
  };
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && store.closeDialog()}>
      <Dialog.Portal>
        <Dialog.Overlay className="ws-dialog-backdrop" />
        <Dialog.Content
          className="ws-dialog rel-dialog"
          aria-describedby={undefined}
          data-testid="update-dialog"
          onEscapeKeyDown={keepOpen}
          onInteractOutside={keepOpen}
        >
          <span className={`rel-dialog-icon rel-icon-${content.icon}`} aria-hidden="true">
            <Icon size={20} className={content.spinning ? 'ws-spin' : undefined} />
          </span>
          <Dialog.Title className="ws-dialog-title">{content.title}</Dialog.Title>
          {content.transition && <div className="rel-transition">{content.transition}</div>}
          <p className="ws-dialog-description">{content.description}</p>
          {content.step !== null && (
            <ol className="rel-steps">
              {content.steps.map((label, i) => (
                <li key={label} className={i === content.step ? 'rel-step-current' : undefined}>
                  <span className="rel-step-mark" aria-hidden="true">
                    {i < content.step! ? (
                      <Check size={13} />
                    ) : i === content.step ? (
                      <Loader2 size={13} className="ws-spin" />
                    ) : null}
                  </span>
                  {label}
                  {i === 1 && content.percent !== null && (
                    <span className="rel-step-percent">{content.percent}%</span>
                  )}
                </li>
              ))}
            </ol>
          )}
          {content.progress?.kind === 'indeterminate' && (
            <div className="rel-progress">
              <div className="rel-bar rel-bar-indeterminate" role="progressbar" />
              <span>{content.progress.label}</span>
            </div>
          )}
          {content.progress?.kind === 'bar' && (
            <div className="rel-progress">
              <div
                className={`rel-bar${content.progress.percent === null ? ' rel-bar-indeterminate' : ''}`}
                role="progressbar"
                aria-valuemin={0}
                aria-valuemax={100}
                {...(content.progress.percent === null
                  ? {}
                  : { 'aria-valuenow': content.progress.percent })}
              >
                {content.progress.percent !== null && (
                  <span
                    className="rel-bar-fill"
                    style={{ width: `${content.progress.percent}%` }}
                  />
                )}
              </div>
              <span>
                {content.progress.label}
                <span className="rel-progress-value">{content.progress.value}</span>
              </span>
            </div>
          )}
          {content.progress?.kind === 'note' && <p className="rel-note">{content.progress.text}</p>}
          {content.progress?.kind === 'warning' && (
            <p className="rel-warning" role="alert">
              <AlertTriangle size={14} aria-hidden="true" />
              {content.progress.text}
            </p>
          )}
          {content.buttons.length > 0 && (
            <div className="ws-dialog-buttons">
              {content.buttons.map((name) => {
                const button = buttons[name];
                return (
                  <button
                    key={name}
                    type="button"
                    className={button.accent ? 'ws-button ws-button-accent' : 'ws-button'}
                    onClick={button.run}
                  >
                    {button.label}
                  </button>
                );
              })}
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
