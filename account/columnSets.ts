/**
 * Writes that must work against older table layouts try a fixed list of column sets in order.
 * Only a missing-column answer moves on to the next set: any other failure (a server error, a
 * timeout, a request too large) stops there, so a row is never written in a poorer form, or
 * twice, because of a fault that has nothing to do with the layout.
 */

export interface BackendError {
  message: string;
  code?: string;
}

export type BackendAnswer<T> = { data: T | null; error: BackendError | null };

/** "Column not in the schema cache" from the table API, "undefined column" from the database. */
const MISSING_COLUMN_CODES = new Set(['PGRST204', '42703']);

export function isMissingColumnError(error: BackendError | null | undefined): boolean {
  return !!error && MISSING_COLUMN_CODES.has(String(error.code ?? ''));
}

export type FormOutcome<T> =
  { ok: true; data: T; form: number } | { ok: false; error: BackendError | null; form: number };

/**
 * Runs the forms in order until one answers a row; moves on only past missing-column errors.
 * A form that answers neither a row nor an error ends the search without one.
 */
export async function firstAcceptedForm<T>(
  forms: ReadonlyArray<() => PromiseLike<BackendAnswer<T>>>,
): Promise<FormOutcome<T>> {
  let lastError: BackendError | null = null;
  for (const [index, form] of forms.entries()) {
    let answer: BackendAnswer<T>;
    try {
      answer = await form();
    } catch (error) {
      return { ok: false, error: { message: errorMessage(error) }, form: index };
    }
    if (!answer.error && answer.data !== null && answer.data !== undefined) {
      return { ok: true, data: answer.data, form: index };
    }
    if (!isMissingColumnError(answer.error)) return { ok: false, error: answer.error, form: index };
    lastError = answer.error;
  }
  return { ok: false, error: lastError, form: forms.length - 1 };
}

export function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message ? message : String(error);
}
