import { describe, expect, it } from 'vitest';
import { sendFeedback } from './sendFeedback';

const input = {
  kind: 'idea' as const,
  message: '  Dark mode for the archive  ',
  appVersion: '1.0.0',
};

describe('sending feedback', () => {
  it('posts the trimmed message with its kind and version', async () => {
    const sent: { path: string; init?: RequestInit }[] = [];
    const outcome = await sendFeedback(async (path, init) => {
      sent.push({ path, ...(init ? { init } : {}) });
      return Response.json({ id: 'x' }, { status: 201 });
    }, input);
    expect(outcome).toEqual({ ok: true });
    expect(sent[0]!.path).toBe('/api/feedback');
    expect(sent[0]!.init?.method).toBe('POST');
    expect(JSON.parse(String(sent[0]!.init?.body))).toEqual({
      kind: 'idea',
      message: 'Dark mode for the archive',
      appVersion: '1.0.0',
    });
  });

  it.each([
    [
      'a refusal with its reason',
      () => Response.json({ error: 'Feedback message is required.' }, { status: 400 }),
      'Feedback message is required.',
    ],
    [
      'a server fault',
      () => new Response('', { status: 502 }),
      'Feedback could not be sent (HTTP 502). Try again.',
    ],
    [
      'an expired sign-in',
      () => Response.json({ error: 'Unauthorized' }, { status: 401 }),
      'Sign in again to send feedback.',
    ],
    [
      'no connection',
      () => Promise.reject(new TypeError('Failed to fetch')),
      'Could not reach Quillory. Check your connection and try again.',
    ],
  ])('reports %s as a failure', async (_name, answer, error) => {
    expect(await sendFeedback(async () => answer(), input)).toEqual({ ok: false, error });
  });

  it('sends nothing that is blank or over 5000 characters', async () => {
    let calls = 0;
    const count = async () => (calls++, Response.json({}));
    expect(await sendFeedback(count, { ...input, message: '  ' })).toMatchObject({ ok: false });
    expect(await sendFeedback(count, { ...input, message: '😀'.repeat(5001) })).toEqual({
      ok: false,
      error: 'Feedback is limited to 5000 characters.',
    });
    expect((await sendFeedback(count, { ...input, message: '😀'.repeat(5000) })).ok).toBe(true);
    expect(calls).toBe(1);
  });
});
