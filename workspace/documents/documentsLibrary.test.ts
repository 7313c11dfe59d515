import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../account/workspaceRecords';
import { defaultDocumentTitle, filterDocuments, libraryFigures } from './documentsLibrary';

const doc = (fields: Partial<WorkspaceDocument>): WorkspaceDocument => ({
  id: fields.title ?? 'id',
  title: '',
  content: '',
  fileType: 'text/plain',
  fileSize: 0,
  isPrimary: false,
  isArchived: false,
  createdAt: '2026-01-05T10:00:00Z',
  docType: 'resume',
  tags: [],
  projectContext: '',
  ...fields,
});

const library = [
  doc({ title: 'Backend CV', content: 'Built Kafka pipelines', isPrimary: true }),
  doc({ title: 'Frontend CV', content: 'React and   design systems' }),
  doc({ title: 'Acme prep', content: 'Ask about Kafka usage', docType: 'meeting_notes' }),
];

describe('the documents library', () => {
  it.each([
    ['', 'all', ['Backend CV', 'Frontend CV', 'Acme prep']],
    ['  KAFKA ', 'all', ['Backend CV', 'Acme prep']],
    ['kafka', 'meeting_notes', ['Acme prep']],
    ['cv', 'meeting_notes', []],
    ['front', 'resume', ['Frontend CV']],
  ] as const)('search %j with type %s shows %j', (search, type, titles) => {
    expect(filterDocuments(library, search, type).map((d) => d.title)).toEqual(titles);
  });

  it('counts résumés, notes, the primary résumé and the words of every document', () => {
    expect(libraryFigures(library)).toEqual({
      resumes: 2,
      notes: 1,
      primary: library[0],
      words: 3 + 4 + 4,
    });
    expect(libraryFigures([]).primary).toBeNull();
  });

  it('titles a new document with its type and the date in US English', () => {
    const now = new Date(2026, 0, 5, 12);
    expect(defaultDocumentTitle('resume', now)).toBe('Resume / Jan 5, 2026');
    expect(defaultDocumentTitle('meeting_notes', now)).toBe('Meeting note / Jan 5, 2026');
  });
});
