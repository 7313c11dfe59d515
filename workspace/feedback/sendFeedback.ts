/**
 * Sends the user's feedback to the product API. The outcome is a value: on failure the caller
 * keeps what the user wrote and shows why.
 */
export type FeedbackKind = 'bug' | 'idea' | 'other';

export const FEEDBACK_MAX_CHARS = 5000;

export interface FeedbackInput {
  kind: FeedbackKind;
  message: string;
  appVersion: string;
}

export type FeedbackOutcome = { ok: true } | { ok: false; error: string };

/** Counted as the product API counts: by characters, not UTF-16 units. */
export function feedbackLength(message: string): number {
  return [...message.trim()].length;
}

export async function sendFeedback(
  apiFetch: (path: string, init?: RequestInit) => Promise<Response>,
  { kind, message, appVersion }: FeedbackInput,
): Promise<FeedbackOutcome> {
  const text = message.trim();
  if (!text) return { ok: false, error: 'Write a few words before sending.' };
  if (feedbackLength(text) > FEEDBACK_MAX_CHARS) {
    return { ok: false, error: `Feedback is limited to ${FEEDBACK_MAX_CHARS} characters.` };
  }
  let response: Response;
  try {
    response = await apiFetch('/api/feedback', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ kind, message: text, ...(appVersion ? { appVersion } : {}) }),
    });
  } catch {
    return { ok: false, error: 'Could not reach Quillory. Check your connection and try again.' };
  }
  if (response.ok) return { ok: true };
  if (response.status === 401) return { ok: false, error: 'Sign in again to send feedback.' };
  let stated = '';
  try {
    const body = (await response.json()) as { error?: unknown };
    if (typeof body.error === 'string') stated = body.error;
  } catch {
    // no readable reason; the status says enough
  }
  return {
    ok: false,
    error: stated || `Feedback could not be sent (HTTP ${response.status}). Try again.`,
  };
}
