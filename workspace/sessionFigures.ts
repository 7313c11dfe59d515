// Figures of archived sessions: date groups, record order, duration texts, practice analytics
// and the report's file name. All dates are read on the local calendar unless said otherwise.

export interface ArchivedSession {
  id: string;
  company?: string | null;
  customInstructions?: string | null;
  createdAt?: string | null;
  duration?: number | null;
  aiResponsesCount?: number | null;
}

export interface ArchivedQaRecord {
  sortOrder?: number | null;
  createdAt?: string | null;
  timestamp?: number | null;
  screenshots?: readonly string[] | null;
}

export type DateGroupLabel = 'Today' | 'Yesterday' | 'This week' | 'Earlier';
const GROUP_ORDER: readonly DateGroupLabel[] = ['Today', 'Yesterday', 'This week', 'Earlier'];

function validDate(text: string | null | undefined): Date | null {
  if (!text) return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

function startOfDay(date: Date, dayOffset = 0): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + dayOffset).getTime();
}

export function dateGroupOf(createdAt: string | null | undefined, now: Date): DateGroupLabel {
  const date = validDate(createdAt);
  if (!date) return 'Earlier';
  const day = startOfDay(date);
  if (day === startOfDay(now)) return 'Today';
  if (day === startOfDay(now, -1)) return 'Yesterday';
  const sinceMonday = (now.getDay() + 6) % 7;
  const weekStart = startOfDay(now, -sinceMonday);
  const nextWeekStart = startOfDay(now, 7 - sinceMonday);
  return day >= weekStart && day < nextWeekStart ? 'This week' : 'Earlier';
}

export function groupSessionsByDate<T extends ArchivedSession>(
  sessions: readonly T[],
  now: Date = new Date(),
): { label: DateGroupLabel; items: T[] }[] {
  const groups = new Map<DateGroupLabel, T[]>(GROUP_ORDER.map((label) => [label, []]));
  for (const session of sessions) groups.get(dateGroupOf(session.createdAt, now))!.push(session);
  return GROUP_ORDER.filter((label) => groups.get(label)!.length > 0).map((label) => ({
    label,
    items: groups.get(label)!,
  }));
}

function recordTime(record: ArchivedQaRecord): number {
  const created = validDate(record.createdAt);
  if (created) return created.getTime();
  return record.timestamp ?? 0;
}

export function sortQaRecords<T extends ArchivedQaRecord>(records: readonly T[]): T[] {
  return [...records].sort(
    (a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || recordTime(a) - recordTime(b),
  );
}

export function countSessionScreenshots(records: readonly ArchivedQaRecord[]): number {
  return records.reduce((total, record) => total + (record.screenshots?.length ?? 0), 0);
}

function seconds(value: number | null | undefined): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0
    ? Math.floor(value)
    : null;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Archive cards: "—", "0s", "45s", "2m", "1m 05s". */
export function formatCardDuration(value: number | null | undefined): string {
  const s = seconds(value);
  if (s === null) return '—';
  if (s < 60) return `${s}s`;
  return s % 60 === 0 ? `${s / 60}m` : `${Math.floor(s / 60)}m ${pad2(s % 60)}s`;
}

/** Session detail: "0m", "45s", "1m 5s". */
export function formatDetailDuration(value: number | null | undefined): string {
  const s = seconds(value);
  if (!s) return '0m';
  return s < 60 ? `${s}s` : `${Math.floor(s / 60)}m ${s % 60}s`;
}

/** PDF report: "0m", "45s", "1m 05s". */
export function formatReportDuration(value: number | null | undefined): string {
  const s = seconds(value);
  if (!s) return '0m';
  return s < 60 ? `${s}s` : `${Math.floor(s / 60)}m ${pad2(s % 60)}s`;
}

/** "Jan 5, 2026, 3:07 PM"; "—" when missing or invalid. */
export function formatSessionTimestamp(createdAt: string | null | undefined): string {
  const date = validDate(createdAt);
  if (!date) return '—';
  return date.toLocaleString('en-US', {
    month: 'short',
    day: 'numeric',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
    hour12: true,
  });
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export interface SessionInsights {
  sessions: number;
  liveMinutes: number;
  answers: number;
  answersPerSession: number;
  averageMinutes: number;
  lastSevenDays: { label: string; count: number }[];
  tallestDay: number;
  activeDays: number;
  mostAssisted: ArchivedSession[];
}

export function sessionInsights(
  sessions: readonly ArchivedSession[],
  now: Date = new Date(),
): SessionInsights {
  const n = sessions.length;
  const liveMinutes = Math.round(sessions.reduce((t, s) => t + (s.duration ?? 0), 0) / 60);
  const answers = sessions.reduce((t, s) => t + (s.aiResponsesCount ?? 0), 0);
  const lastSevenDays = Array.from({ length: 7 }, (_, i) => {
    const day = startOfDay(now, i - 6);
    const count = sessions.filter((s) => {
      const date = validDate(s.createdAt);
      return date !== null && startOfDay(date) === day;
    }).length;
    return { label: WEEKDAYS[new Date(day).getDay()] ?? '', count };
  });
  return {
    sessions: n,
    liveMinutes,
    answers,
    answersPerSession: n ? Math.round(answers / n) : 0,
    averageMinutes: n ? Math.round(liveMinutes / n) : 0,
    lastSevenDays,
    tallestDay: Math.max(1, ...lastSevenDays.map((d) => d.count)),
    activeDays: lastSevenDays.filter((d) => d.count > 0).length,
    mostAssisted: sessions
      .filter((s) => (s.aiResponsesCount ?? 0) >= 1)
      .sort((a, b) => (b.aiResponsesCount ?? 0) - (a.aiResponsesCount ?? 0))
      .slice(0, 5),
  };
}

/** The report's file name: "{name}-{yyyy-mm-dd}.pdf" with the date in UTC. */
export function reportFileName(session: ArchivedSession): string {
  const name =
    (session.company || 'session')
      .replace(/[^A-Za-z0-9_\s-]/g, '')
      .trim()
      .replace(/\s+/g, '-')
      .slice(0, 60) || 'session';
  const date = validDate(session.createdAt);
  return `${name}-${date ? date.toISOString().slice(0, 10) : 'export'}.pdf`;
}
