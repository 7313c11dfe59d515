/**
 * Puts text on the system clipboard: the asynchronous clipboard where the engine allows it, else
 * the copy command over a hidden text field (the desktop shell's engine refuses the asynchronous
 * clipboard to pages). Rejects when neither worked, so that callers never claim a copy that did
 * not happen.
 */
export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // The desktop shell's engine refuses the asynchronous clipboard to pages; the copy command
    // below still works from the button's click.
  }
  const field = document.createElement('textarea');
  field.value = text;
  field.readOnly = true;
  field.style.position = 'fixed';
  field.style.opacity = '0';
  document.body.appendChild(field);
  try {
    field.select();
    if (!document.execCommand('copy')) throw new Error('copy refused');
  } finally {
    field.remove();
  }
}
