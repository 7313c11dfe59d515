/** What the home screen says: the greeting by the hour and the lines of its lists. */
import type { HistoryEntry, Meeting } from '../../account/workspaceRecords';

export function greetingFor(hour: number): string {
  if (hour < 12) return 'Good morning';
  if (hour < 18) return 'Good afternoon';
  return 'Good evening';
}

/** "Good morning, Ada" (the name only when there is one). */
export function greeting(now: Date, firstName: string | undefined): string {
  const name = firstName?.trim();
  return name ? `${greetingFor(now.getHours())}, ${name}` : greetingFor(now.getHours());
}

export function hasResume(assistant: Pick<Meeting, 'resumeId' | 'resumeText'>): boolean {
  return Boolean(assistant.resumeId || assistant.resumeText);
}

/** Whole minutes, at least 1 for any recorded time, 0 when there is none. */
export function sessionMinutes(durationSeconds: number | undefined): number {
  if (!durationSeconds || !Number.isFinite(durationSeconds) || durationSeconds <= 0) return 0;
  return Math.max(1, Math.round(durationSeconds / 60));
}

export interface SessionRow {
  name: string;
  date: string;
  figures: string;
}

export function sessionRow(
  session: Pick<HistoryEntry, 'company' | 'createdAt' | 'duration' | 'aiResponsesCount'>,
  locale?: string,
): SessionRow {
  const created = session.createdAt ? new Date(session.createdAt) : null;
  const date =
    created && !Number.isNaN(created.getTime())
      ? created.toLocaleDateString(locale, { month: 'short', day: 'numeric' })
      : 'Not started';
  return {
    name: session.company.trim() || 'Interview session',
    date,
    figures: `${sessionMinutes(session.duration)}m · ${session.aiResponsesCount ?? 0} answers`,
  };
}
