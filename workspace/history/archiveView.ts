/**
 * What the archive screen lists for a search text and a sort: matching sessions, newest first in
 * date groups, or longest first in one list.
 */
import {
  groupSessionsByDate,
  type ArchivedSession,
  type DateGroupLabel,
  type SessionInsights,
} from '../sessionFigures';

export type ArchiveSort = 'recent' | 'duration';

export interface ArchiveSection<T> {
  /** null for the single ungrouped list of the "duration" sort. */
  label: DateGroupLabel | null;
  items: T[];
}

export function sessionMatches(session: ArchivedSession, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return [session.company, session.customInstructions].some((field) =>
    (field ?? '').toLowerCase().includes(needle),
  );
}

function createdTime(session: ArchivedSession): number | null {
  if (!session.createdAt) return null;
  const time = new Date(session.createdAt).getTime();
  return Number.isNaN(time) ? null : time;
}

export function sortSessions<T extends ArchivedSession>(
  sessions: readonly T[],
  sort: ArchiveSort,
): T[] {
  if (sort === 'duration') {
    return [...sessions].sort((a, b) => (b.duration ?? 0) - (a.duration ?? 0));
  }
  return [...sessions].sort((a, b) => {
    const [ta, tb] = [createdTime(a), createdTime(b)];
    if (ta === null) return tb === null ? 0 : 1;
    if (tb === null) return -1;
    return tb - ta;
  });
}

export function archiveSections<T extends ArchivedSession>(
  sessions: readonly T[],
  search: string,
  sort: ArchiveSort,
  now: Date = new Date(),
): { shown: number; sections: ArchiveSection<T>[] } {
  const matching = sortSessions(
    sessions.filter((s) => sessionMatches(s, search)),
    sort,
  );
  if (matching.length === 0) return { shown: 0, sections: [] };
  const sections =
    sort === 'recent' ? groupSessionsByDate(matching, now) : [{ label: null, items: matching }];
  return { shown: matching.length, sections };
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The read-out's three sentences. */
export function readOut(figures: SessionInsights): { title: string; text: string }[] {
  return [
    {
      title: 'Consistency',
      text:
        figures.activeDays >= 3
          ? `You ran sessions on ${figures.activeDays} of the last 7 days. That cadence is the strongest predictor of a calm live round.`
          : 'Practice on three separate days in a week and these numbers start to mean something.',
    },
    {
      title: 'Depth',
      text: `Sessions average ${plural(figures.averageMinutes, 'minute')} of live time.`,
    },
    {
      title: 'Assist rate',
      text: `The assistant delivers about ${plural(figures.answersPerSession, 'answer')} per session.`,
    },
  ];
}
