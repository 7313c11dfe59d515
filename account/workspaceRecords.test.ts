import { describe, expect, it } from 'vitest';
import {
  buildCurrentUser,
  cutText,
  newestFirst,
  normalizeDocument,
  normalizeHistory,
  normalizeMeeting,
} from './workspaceRecords';

const NOW = Date.parse('2026-12-15T10:00:00.000Z');

describe('display name', () => {
  const user = (email: string, meta: Record<string, unknown> = {}) => ({
    id: 'u1',
    email,
    user_metadata: meta,
  });
  it.each([
    [
      'profile full name first',
      user('ada@x.io', { full_name: 'Meta Name' }),
      { full_name: ' Ada Lovelace ' },
      'Ada Lovelace',
      'Ada',
    ],
    [
      'metadata full_name',
      user('ada@x.io', { full_name: 'Meta Name', name: 'N' }),
      null,
      'Meta Name',
      'Meta',
    ],
    ['metadata name', user('ada@x.io', { name: 'Short' }), { full_name: '' }, 'Short', 'Short'],
    ['e-mail address', user('ada@x.io'), null, 'ada@x.io', 'ada@x.io'],
    [
      'blank name falls to the local part',
      user('ada@x.io', { full_name: '   ' }),
      null,
      'ada',
      'ada',
    ],
    ['nothing at all', user(''), null, 'Operator', 'Operator'],
  ])('%s', (_case, account, profile, name, firstName) => {
    const record = buildCurrentUser(account, profile);
    expect(record.name).toBe(name);
    expect(record.firstName).toBe(firstName);
  });

  it('takes handle, role and account role from the profile, else the metadata', () => {
    const meta = {
      preferred_username: 'pref',
      role: 'Engineer',
      avatar_url: 'a.png',
      location: 'Oslo',
    };
    expect(buildCurrentUser({ id: 'u', email: 'x@y.z', user_metadata: meta }, null)).toMatchObject({
      username: 'pref',
      role: 'Engineer',
      avatarUrl: 'a.png',
      location: 'Oslo',
      accountRole: 'user',
      source: 'supabase',
    });
    const profile = { username: 'own', role: 'Lead', account_role: 'admin' };
    expect(
      buildCurrentUser({ id: 'u', email: 'x@y.z', user_metadata: meta }, profile),
    ).toMatchObject({ username: 'own', role: 'Lead', accountRole: 'admin' });
    expect(buildCurrentUser({ id: 'u', email: 'me@y.z' }, null).username).toBe('me');
  });
});

describe('documents from rows, loaded or pushed alike', () => {
  it.each([
    [
      'newer row',
      {
        id: 7,
        title: 'CV',
        content: 'text',
        file_type: 'application/pdf',
        file_size: 12,
        doc_type: 'resume',
        tags: [],
        is_primary: true,
        created_at: '2026-01-01',
      },
      {
        id: '7',
        title: 'CV',
        content: 'text',
        fileType: 'application/pdf',
        fileSize: 12,
        docType: 'resume',
        isPrimary: true,
        createdAt: '2026-01-01',
      },
    ],
    [
      'oldest columns',
      { id: 'a', name: 'Old', resume_text: 'r', mime_type: 'text/markdown', size: 3 },
      {
        title: 'Old',
        content: 'r',
        fileType: 'text/markdown',
        fileSize: 3,
        docType: 'resume',
        createdAt: new Date(NOW).toISOString(),
      },
    ],
    [
      'text column, no title',
      { id: 'b', text: 't' },
      { title: 'Untitled document', content: 't', fileType: 'text/plain' },
    ],
    [
      'note by tag only',
      { id: 'c', tags: ['meeting_notes'] },
      { docType: 'meeting_notes', tags: ['meeting_notes'] },
    ],
    ['note by type', { id: 'd', doc_type: 'meeting_notes' }, { docType: 'meeting_notes' }],
    [
      'archived and dossier',
      { id: 'e', is_archived: true, project_context: 'p', file_url: 'u' },
      { isArchived: true, projectContext: 'p', previewDataUrl: 'u' },
    ],
  ])('%s', (_case, row, expected) => {
    expect(normalizeDocument(row, () => NOW)).toMatchObject(expected);
  });
});

describe('sessions from rows', () => {
  it.each([
    ['own duration', { duration: 42 }, 42],
    [
      'speaking time when duration is 0',
      { duration: 0, session_analytics: [{ total_speaking_time_seconds: 17 }] },
      17,
    ],
    [
      'millisecond transcript span',
      {
        duration: 0,
        transcript: [{ timestamp: 1_700_000_000_000 }, { timestamp: 1_700_000_090_500 }],
      },
      90,
    ],
    ['second transcript span', { transcript: [{ timestamp: 100 }, { timestamp: 160 }] }, 60],
    ['one entry', { transcript: [{ timestamp: 100 }] }, 0],
  ])('duration: %s', (_case, row, duration) => {
    expect(normalizeHistory({ id: 'h', ...row }).duration).toBe(duration);
  });

  it.each([
    ['own count', { ai_responses_count: 3, questions: [{ count: 9 }] }, 3],
    ['embedded count list', { ai_responses_count: 0, questions: [{ count: 4 }] }, 4],
    ['embedded count object', { questions: { count: 5 } }, 5],
    ['held records', { questions: [{ count: 0 }], qaRecords: [{ id: 'q' }, { id: 'r' }] }, 2],
    ['own camel field', { aiResponsesCount: 6 }, 6],
  ])('answer count: %s', (_case, row, count) => {
    expect(normalizeHistory({ id: 'h', ...row }).aiResponsesCount).toBe(count);
  });

  it('reads rows and product-API objects alike; only text counts as text', () => {
    expect(
      normalizeMeeting({
        _id: 'm',
        createdAt: '2026',
        custom_instructions: 'ci',
        is_assistant: true,
        company: 5,
      }),
    ).toMatchObject({
      _id: 'm',
      id: 'm',
      createdAt: '2026',
      notes: 'ci',
      customInstructions: 'ci',
      isAssistant: true,
      company: '',
    });
    expect(normalizeMeeting({ id: 'n', notes: 'own', resumeId: 'r1' })).toMatchObject({
      notes: 'own',
      resumeId: 'r1',
      isAssistant: false,
    });
  });
});

describe('helpers', () => {
  it('cuts text on code-point boundaries', () => {
    expect(cutText('ab😀cd', 3)).toBe('ab');
    expect(cutText('ab😀cd', 4)).toBe('ab😀');
    expect(cutText('short', 10)).toBe('short');
  });

  it('orders newest first, undated last', () => {
    const list = [{ createdAt: '2026-01-02' }, {}, { createdAt: '2026-03-01' }];
    expect(newestFirst(list)).toEqual([
      { createdAt: '2026-03-01' },
      { createdAt: '2026-01-02' },
      {},
    ]);
  });
});
