/**
 * Short notifications in the window's bottom-right corner. Screens call these; the frame mounts
 * the one toaster that shows them.
 */
import { toast } from 'sonner';

export function notifySuccess(text: string): void {
  toast.success(text);
}

export function notifyError(text: string): void {
  toast.error(text);
}
