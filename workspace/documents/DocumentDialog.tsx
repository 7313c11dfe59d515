/** The frame both document dialogs share: a backdrop and a panel with header and body. */
import * as Dialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';

export function DocumentDialog({
  testId,
  onClose,
  children,
}: {
  testId: string;
  onClose(): void;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="ws-dialog-backdrop" />
        <Dialog.Content className="doc-dialog" data-testid={testId}>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
