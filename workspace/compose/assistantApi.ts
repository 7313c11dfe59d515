/**
 * Assistant changes through the product API. Every outcome is a value: the saved record, or the
 * API's own `error` text (null when it gave none, or the request never got an answer), so each
 * screen picks its own default message.
 */
import type { Row } from '../../account/workspaceRecords';

export type ApiOutcome<T> =
  | { ok: true; value: T }
  /** `answered`: the API answered (with a failure status) rather than the request failing. */
  | { ok: false; error: string | null; answered: boolean };

type Fetch = (path: string, init?: RequestInit) => Promise<Response>;

async function readJson(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

function errorText(body: unknown): string | null {
  const error = (body as { error?: unknown } | null)?.error;
  return typeof error === 'string' && error.trim() ? error : null;
}

export function createAssistantApi(apiFetch: Fetch) {
  async function send(path: string, method: string, body?: unknown): Promise<ApiOutcome<Row>> {
    let response: Response;
    try {
      response = await apiFetch(path, {
        method,
        headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch {
      return { ok: false, error: null, answered: false };
    }
    const json = await readJson(response);
    if (!response.ok) return { ok: false, error: errorText(json), answered: true };
    return { ok: true, value: (json ?? {}) as Row };
  }

  return {
    create: (body: unknown) => send('/api/meetings', 'POST', body),
    update: (id: string, body: unknown) =>
      send(`/api/meetings/${encodeURIComponent(id)}`, 'PATCH', body),
    remove: (id: string) => send(`/api/meetings/${encodeURIComponent(id)}`, 'DELETE'),
  };
}

export type AssistantApi = ReturnType<typeof createAssistantApi>;
