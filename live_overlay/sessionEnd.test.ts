import { describe, expect, it, vi } from 'vitest';
import {
  buildArchiveEntry,
  createSessionEnd,
  type FinishedSessionInput,
  type FinishedSessionWriter,
  type SavedHistoryRow,
} from './sessionEnd';
import { overlaySessionFixture, T0 } from './testing';

function setup(write: (input: FinishedSessionInput) => Promise<SavedHistoryRow>) {
  const f = overlaySessionFixture();
  const writes: FinishedSessionInput[] = [];
  const writer: FinishedSessionWriter = {
    writeFinishedSession: vi.fn(async (input: FinishedSessionInput) => {
      writes.push(structuredClone(input));
      return write(input);
    }),
    upsertHistory: vi.fn(),
    ensureCurrentUser: vi.fn(),
  };
  const closeLiveOverlayWindows = vi.fn(async () => {});
  const clearAllPrefetches = vi.fn();
  const end = createSessionEnd({
    session: f.session,
    interview: f.interview,
    writer: () => writer,
    clearAllPrefetches,
    closeLiveOverlayWindows,
    now: () => f.clock.now,
    newId: f.newId,
  });
  return { ...f, end, writer, writes, closeLiveOverlayWindows, clearAllPrefetches };
}

const savedRow = { id: 'row-1', created_at: '2026-12-14T23:59:00+00:00', ai_responses_count: 1 };
const record = {
  id: 'r1',
  question: 'Q1',
  answer: 'A1',
  screenshots: [],
  timestamp: '2026-12-15T10:00:00.000Z',
};

describe('ending a session', () => {
  it('saves once however often Save & end is pressed, then resets, clears prefetches and closes on History', async () => {
    const t = setup(async () => savedRow);
    t.session.setState({ qaHistory: [record], elapsedSeconds: 93, endDialogOpen: true });
    t.say('interviewer', 'Hello?');
    const first = t.end.saveAndEnd();
    const second = t.end.saveAndEnd();
    expect(await second).toBe(false);
    expect(await first).toBe(true);
    expect(t.writes).toHaveLength(1);
    expect(t.writes[0]).toMatchObject({ durationSeconds: 93, records: [record] });
    expect(t.writes[0]!.transcript.map((e) => e.text)).toEqual(['Hello?']);
    expect(t.writer.upsertHistory).toHaveBeenCalledWith(
      expect.objectContaining({
        id: 'row-1',
        _id: 'row-1',
        date: '2026-12-14',
        aiResponsesCount: 1,
      }),
    );
    expect(t.writer.ensureCurrentUser).toHaveBeenCalled();
    expect(t.interview.getState().session.transcript).toEqual([]);
    expect(t.clearAllPrefetches).toHaveBeenCalled();
    expect(t.closeLiveOverlayWindows).toHaveBeenCalledWith('history');
    expect(t.session.getState()).toMatchObject({ saving: false, endDialogOpen: false });
  });

  it('adds an answer still being written as the last record, but not a request with no text yet', async () => {
    const t = setup(async () => savedRow);
    t.session.setState({
      qaHistory: [record],
      pending: { id: 'p2', question: 'Q2', screenshots: ['data:image/jpeg;base64,AA'] },
    });
    expect(t.end.recordsToSave()).toEqual([record]);
    t.interview.getState().setCurrentSuggestion('  partial text ');
    t.interview.getState().setCurrentSuggestionMode('coding');
    expect(t.end.recordsToSave()[1]).toEqual({
      id: expect.any(String),
      question: 'Q2',
      answer: 'partial text',
      mode: 'coding',
      screenshots: ['data:image/jpeg;base64,AA'],
      timestamp: new Date(T0).toISOString(),
    });
  });

  it('on failure keeps the overlay open with the message; the retry sends the same session and succeeds', async () => {
    let fail = true;
    const t = setup(async () => {
      if (fail) throw new Error('session_qna insert failed');
      return savedRow;
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    t.session.setState({
      endDialogOpen: true,
      pending: { id: 'p1', question: 'Q', screenshots: [] },
    });
    t.interview.getState().setCurrentSuggestion('partial');
    expect(await t.end.saveAndEnd()).toBe(false);
    expect(t.session.getState()).toMatchObject({
      endDialogOpen: true,
      saving: false,
      saveError: 'session_qna insert failed',
    });
    expect(t.closeLiveOverlayWindows).not.toHaveBeenCalled();
    expect(t.interview.getState().session.currentSuggestion).toBe('partial');

    fail = false;
    expect(await t.end.saveAndEnd()).toBe(true);
    expect(t.writes[1]!.saveId).toBe(t.writes[0]!.saveId);
    expect(t.writes[1]!.records[0]!.id).toBe(t.writes[0]!.records[0]!.id);
    expect(t.session.getState().saveError).toBeNull();
  });

  it.each([
    [new Error('Not authenticated'), 'Not authenticated'],
    [new Error(''), 'Failed to save session.'],
    ['a thrown text', 'Failed to save session.'],
  ])('a failure %j reads %j', async (error, message) => {
    const t = setup(async () => {
      throw error;
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await t.end.saveAndEnd();
    expect(t.session.getState().saveError).toBe(message);
  });

  it('neither opens nor closes the dialog while saving', async () => {
    let release: (row: SavedHistoryRow) => void = () => {};
    const t = setup(() => new Promise((resolve) => (release = resolve)));
    t.session.setState({ endDialogOpen: true });
    const saving = t.end.saveAndEnd();
    t.end.closeEndDialog();
    expect(t.session.getState().endDialogOpen).toBe(true);
    release(savedRow);
    await saving;
    t.end.openEndDialog();
    expect(t.session.getState().endDialogOpen).toBe(true);
  });
});

describe('the archive entry', () => {
  const input: FinishedSessionInput = {
    saveId: 's',
    config: {
      company: '',
      jobRole: '',
      interviewType: '',
      jobDescription: ' ',
      customInstructions: '',
      resume: '',
    },
    durationSeconds: 42,
    transcript: [],
    records: [record],
  };

  it('falls back to the values sent and today when the row lacks them', () => {
    expect(buildArchiveEntry({ id: 'x' }, input, T0)).toEqual({
      id: 'x',
      _id: 'x',
      company: 'Interview',
      role: 'Session',
      duration: 42,
      type: 'Technical',
      date: '2026-12-15',
      customInstructions: null,
      resumeText: null,
      qaRecords: [
        {
          id: 'r1',
          question: 'Q1',
          answer: 'A1',
          screenshots: [],
          timestamp: Date.parse(record.timestamp),
        },
      ],
    });
  });

  it('takes the row’s columns when it has them', () => {
    const entry = buildArchiveEntry(
      {
        id: 'x',
        company: 'Acme',
        role: 'Dev',
        duration: 50,
        type: 'behavioral',
        custom_instructions: 'c',
        resume_text: 'r',
        created_at: '2026-01-02T03:04:05Z',
      },
      { ...input, config: { ...input.config, jobDescription: 'JD' } },
      T0,
    );
    expect(entry).toMatchObject({
      company: 'Acme',
      role: 'Dev',
      duration: 50,
      type: 'behavioral',
      date: '2026-01-02',
      createdAt: '2026-01-02T03:04:05Z',
      jobDescription: 'JD',
      customInstructions: 'c',
      resumeText: 'r',
    });
  });
});
