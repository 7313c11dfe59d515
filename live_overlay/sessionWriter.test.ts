import { describe, expect, it, vi } from 'vitest';
import type { SessionSaveProgress } from '../account/sessionSave';
import type { FinishedSessionInput } from './sessionEnd';
import { createSessionWriter, type SaveSession } from './sessionWriter';

const input = (saveId: string): FinishedSessionInput => ({
  saveId,
  config: {
    company: 'Acme',
    jobRole: 'Engineer',
    interviewType: 'Technical',
    jobDescription: '',
    customInstructions: '',
    resume: '',
  },
  durationSeconds: 90,
  transcript: [],
  records: [],
});

const savedSession = {
  _id: 'h1',
  id: 'h1',
  company: 'Acme',
  role: 'Engineer',
  duration: 90,
  type: 'Technical',
  createdAt: '2026-12-15T10:00:00.000Z',
  aiResponsesCount: 2,
};

function writerOver(save: SaveSession) {
  const workspace = { upsertHistory: vi.fn(), ensureCurrentUser: vi.fn(async () => {}) };
  return { writer: createSessionWriter({ save, workspace: () => workspace }), workspace };
}

describe('the session writer', () => {
  it('retries a partly failed save from its own progress and never from another save’s', async () => {
    const written: SessionSaveProgress = { historyRow: { id: 'h1' } };
    const save = vi
      .fn<SaveSession>()
      .mockResolvedValueOnce({ ok: false, error: 'answers not saved', progress: written })
      .mockResolvedValueOnce({ ok: true, session: savedSession })
      .mockResolvedValueOnce({ ok: true, session: { ...savedSession, id: 'h2', _id: 'h2' } });
    const { writer } = writerOver(save);

    await expect(writer.writeFinishedSession(input('a'))).rejects.toThrow('answers not saved');
    const row = await writer.writeFinishedSession(input('a'));
    await writer.writeFinishedSession(input('b'));

    expect(save.mock.calls.map(([, progress]) => progress)).toEqual([
      undefined,
      written,
      undefined,
    ]);
    expect(row).toMatchObject({
      id: 'h1',
      created_at: '2026-12-15T10:00:00.000Z',
      role: 'Engineer',
      ai_responses_count: 2,
    });
  });

  it('forgets the progress once the save went through', async () => {
    const save = vi
      .fn<SaveSession>()
      .mockResolvedValueOnce({ ok: false, error: 'x', progress: { historyRow: { id: 'h1' } } })
      .mockResolvedValue({ ok: true, session: savedSession });
    const { writer } = writerOver(save);
    await expect(writer.writeFinishedSession(input('a'))).rejects.toThrow();
    await writer.writeFinishedSession(input('a'));
    await writer.writeFinishedSession(input('a'));
    expect(save.mock.calls[2]![1]).toBeUndefined();
  });
});
