/** The assistants library's view rules: search, filter, sort and the texts that depend on them. */
import type { Meeting } from '../../account/workspaceRecords';
import { hasResume } from '../compose/briefing';

export type LibraryFilter = 'all' | 'linked' | 'unlinked';
export type LibrarySort = 'recent' | 'name';

export function visibleAssistants(
  assistants: readonly Meeting[],
  search: string,
  filter: LibraryFilter,
  sort: LibrarySort,
  collator: Intl.Collator = new Intl.Collator(),
): Meeting[] {
  const needle = search.trim().toLowerCase();
  const shown = assistants.filter(
    (a) =>
      (!needle || a.company.toLowerCase().includes(needle)) &&
      (filter === 'all' || (filter === 'linked') === hasResume(a)),
  );
  return sort === 'name' ? shown.sort((a, b) => collator.compare(a.company, b.company)) : shown;
}

/** The card shown when assistants exist but none pass the view. */
export function noMatchTexts(search: string, filter: LibraryFilter) {
  const term = search.trim();
  return {
    title: term || filter !== 'all' ? 'Nothing matches this view' : 'No assistants',
    text: term
      ? `No assistant named "${term}" with the current filter.`
      : 'Try a different filter.',
  };
}

/** "Added Jan 5" in the user's locale, or "Recently added" without a valid date. */
export function addedLabel(createdAt: string | undefined, locale?: string): string {
  const date = createdAt ? new Date(createdAt) : null;
  if (!date || Number.isNaN(date.getTime())) return 'Recently added';
  return `Added ${date.toLocaleDateString(locale, { month: 'short', day: 'numeric' })}`;
}
