/**
 * The confirmation dialog for deletions: "Delete" runs the action with a spinner while
 * "Cancel" waits; closing the dialog cancels.
 */
import * as Dialog from '@radix-ui/react-dialog';
import { AlertTriangle, Loader2 } from 'lucide-react';
import { useState, type ReactNode } from 'react';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description: ReactNode;
  /** Destructive confirmations carry the eyebrow "permanent", others "confirm". */
  destructive?: boolean;
  confirmLabel?: string;
  /** Runs while the dialog stays open; the caller closes it (or keeps it open on failure). */
  onConfirm(): Promise<void> | void;
  onCancel(): void;
}

export function ConfirmDialog({
  open,
  title,
  description,
  destructive = true,
  confirmLabel = 'Delete',
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const [running, setRunning] = useState(false);
  const confirm = async () => {
    setRunning(true);
    try {
      await onConfirm();
    } finally {
      setRunning(false);
    }
  };
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next && !running) onCancel();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="ws-dialog-backdrop" />
        <Dialog.Content className="ws-dialog ws-confirm-dialog" aria-describedby={undefined}>
          <span className="ws-eyebrow">
            <AlertTriangle size={14} aria-hidden="true" />
            {destructive ? 'permanent' : 'confirm'}
          </span>
          <Dialog.Title className="ws-dialog-title">{title}</Dialog.Title>
          <div className="ws-dialog-description">{description}</div>
          <div className="ws-dialog-buttons">
            <button type="button" className="ws-button" disabled={running} onClick={onCancel}>
              Cancel
            </button>
            <button
              type="button"
              className={destructive ? 'ws-button ws-button-danger' : 'ws-button ws-button-accent'}
              disabled={running}
              onClick={() => void confirm()}
            >
              {running && <Loader2 className="ws-spin" size={14} aria-hidden="true" />}
              {confirmLabel}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
