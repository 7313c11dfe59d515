import { describe, expect, it } from 'vitest';
import type { Meeting } from '../../account/workspaceRecords';
import { addedLabel, noMatchTexts, visibleAssistants } from './library';

const assistant = (company: string, over: Partial<Meeting> = {}): Meeting => ({
  _id: company,
  id: company,
  company,
  isAssistant: true,
  ...over,
});

// Newest first, as the store keeps them.
const LIBRARY = [
  assistant('STRIPE final round', { resumeText: 'cv' }),
  assistant('Zeta screen'),
  assistant('Acme onsite', { resumeId: 'doc-1' }),
];
const names = (list: Meeting[]) => list.map((a) => a.company);

describe('the library view', () => {
  it.each([
    [
      'everything, recent',
      '',
      'all',
      'recent',
      ['STRIPE final round', 'Zeta screen', 'Acme onsite'],
    ],
    ['by name', '', 'all', 'name', ['Acme onsite', 'STRIPE final round', 'Zeta screen']],
    ['a lower-case search finds capitals', '  stripe ', 'all', 'recent', ['STRIPE final round']],
    ['linked', '', 'linked', 'recent', ['STRIPE final round', 'Acme onsite']],
    ['unlinked', '', 'unlinked', 'recent', ['Zeta screen']],
    ['unlinked and searched', 'stripe', 'unlinked', 'recent', []],
  ] as const)('%s', (_, search, filter, sort, expected) => {
    expect(
      names(visibleAssistants(LIBRARY, search, filter, sort, new Intl.Collator('en'))),
    ).toEqual(expected);
  });

  it('says why nothing is shown', () => {
    expect(noMatchTexts(' stripe ', 'unlinked')).toEqual({
      title: 'Nothing matches this view',
      text: 'No assistant named "stripe" with the current filter.',
    });
    expect(noMatchTexts('', 'linked')).toEqual({
      title: 'Nothing matches this view',
      text: 'Try a different filter.',
    });
    expect(noMatchTexts('', 'all').title).toBe('No assistants');
  });

  it('dates a card by its creation day, or says it was added recently', () => {
    expect(addedLabel('2026-01-05T12:00:00Z', 'en-US')).toBe('Added Jan 5');
    expect(addedLabel('not a date', 'en-US')).toBe('Recently added');
    expect(addedLabel(undefined)).toBe('Recently added');
  });
});
