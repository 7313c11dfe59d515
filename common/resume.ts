/**
 * Résumé outline: turns plain résumé text into basics, work, education, skills, projects and
 * certifications by line heuristics (no model, no network), and a cache key so that callers
 * parse the same text once.
 */

export interface ResumeBasics {
  name: string;
  email: string;
  phone: string;
  links: string[];
  headline: string;
}

export interface ResumeWork {
  company: string;
  role: string;
  dates?: string;
  bullets: string[];
}

export interface ResumeEducation {
  school: string;
  degree?: string;
  dates?: string;
  details?: string;
}

export interface ResumeProject {
  name: string;
  stack?: string[];
  bullets: string[];
}

export interface ParsedResume {
  basics: ResumeBasics;
  work: ResumeWork[];
  education: ResumeEducation[];
  skills: string[];
  projects: ResumeProject[];
  certifications: string[];
  raw: string;
}

export const MAX_RESUME_LINKS = 6;
export const MAX_RESUME_WORK = 8;
export const MAX_RESUME_EDUCATION = 5;
export const MAX_RESUME_SKILLS = 60;
export const MAX_RESUME_PROJECTS = 8;
export const MAX_RESUME_CERTIFICATIONS = 12;

type Section =
  'header' | 'summary' | 'experience' | 'education' | 'skills' | 'projects' | 'certifications';

const HEADING_MAX_CHARS = 60;

/** Tried in this order against the start of a trimmed line. */
const HEADINGS: readonly [Exclude<Section, 'header'>, RegExp][] = [
  ['summary', /^(?:summary|profile|about|objective)\b/i],
  ['experience', /^(?:experience|work\s+experience|professional\s+experience|employment)\b/i],
  ['education', /^(?:education|academic)/i],
  ['skills', /^(?:skills|technical\s+skills|technologies|tech\s+stack)\b/i],
  ['projects', /^(?:projects|side\s+projects|personal\s+projects|notable\s+projects)\b/i],
  ['certifications', /^(?:certification|license|course|award)/i],
];

const EMAIL = /[A-Za-z0-9_.+-]+@[A-Za-z0-9_-]+\.[A-Za-z0-9_.-]+/;
const PHONE = /\+?\d[\d\s().-]{7,}\d/;
const EMAILS = new RegExp(EMAIL.source, 'g');
/**
 * A web address: "http://", "https://" or "www." and what follows, or a domain whose last label
 * is one of the endings (group 1), whole: not the tail of a dotted word ("React.Component").
 */
const LINKS =
  /(?<![\w.@-])(?:(?:https?:\/\/|www\.)[^\s,|]+|[\w-]+(?:\.[\w-]+)*\.(com|dev|io|net|org|ai|co)(?![\w-])[^\s,|]*)/gi;
const DATE =
  /(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s*\d{4}|\b(?:19|20)\d{2}\b|\b(?:present|current)\b/i;
const BULLET = /^[•\-*·▪◦]\s*/;
const SEPARATOR = /\s[—–\-|]\s|,\s/;
/** The spaced dash and bar separators that mark a work entry's first line. */
const SPACED_SEPARATOR = /\s[—–\-|]\s/;
const STARTS_WITH_CAPITAL = /^[A-Z]/;
const SCHOOL_WORD = /university|college|institute|school/i;
/**
 * Where a project name is cut: an em or en dash, a bar, or a hyphen that is not inside a word
 * (so "Real-time Chat" keeps its name).
 */
const PROJECT_NAME_CUT = /[—–|]|(?<![A-Za-z0-9])-|-(?![A-Za-z0-9])/;

function headingOf(line: string): Exclude<Section, 'header'> | null {
  const trimmed = line.trim();
  if (!trimmed || trimmed.length > HEADING_MAX_CHARS) return null;
  for (const [section, pattern] of HEADINGS) {
    if (pattern.test(trimmed)) return section;
  }
  return null;
}

function isBlank(line: string): boolean {
  return line.trim() === '';
}

function startsWithBullet(line: string): boolean {
  return BULLET.test(line.trimStart());
}

function withoutBullet(line: string): string {
  return line.trimStart().replace(BULLET, '').trim();
}

function firstDate(line: string): string | undefined {
  return DATE.exec(line)?.[0];
}

function splitParts(line: string): string[] {
  return line.split(SEPARATOR).map((part) => part.trim());
}

function bulletsOf(lines: readonly string[]): string[] {
  return lines.map(withoutBullet).filter((text) => text.length > 2);
}

/**
 * Groups a section's lines into entries: a blank line closes the current entry, and a line that
 * `startsEntry` accepts closes it (when it has lines) and opens the next.
 */
function groupEntries(lines: readonly string[], startsEntry: (line: string) => boolean) {
  const entries: string[][] = [];
  let current: string[] = [];
  const close = () => {
    if (current.length > 0) entries.push(current);
    current = [];
  };
  for (const line of lines) {
    if (isBlank(line)) {
      close();
      continue;
    }
    if (startsEntry(line)) close();
    current.push(line);
  }
  close();
  return entries;
}

/** Web addresses in a text; an ending written in capitals names a technology ("ASP.NET"). */
function linksIn(text: string): string[] {
  return [...text.matchAll(LINKS)]
    .filter(([, ending]) => ending === undefined || ending !== ending.toUpperCase())
    .map(([link]) => link);
}

function parseBasics(lines: readonly string[]): ResumeBasics {
  const joined = lines.join(' ');
  const email = EMAIL.exec(joined)?.[0] ?? '';
  const phone = PHONE.exec(joined)?.[0].trim() ?? '';
  const links = linksIn(joined.replace(EMAILS, ' ')).slice(0, MAX_RESUME_LINKS);
  const visible = lines.map((line) => line.trim()).filter((line) => line !== '');
  const nameIndex = visible.findIndex((line) => !EMAIL.test(line));
  const name = visible[nameIndex] ?? '';
  // After the first line, and never the name again when a contact line comes first.
  const headline =
    visible.find(
      (line, i) =>
        i > 0 && i !== nameIndex && !EMAIL.test(line) && !PHONE.test(line) && line.length < 100,
    ) ?? '';
  return { name, email, phone, links, headline };
}

function parseWork(lines: readonly string[]): ResumeWork[] {
  const entries = groupEntries(lines, (line) => {
    const text = line.trimStart();
    return (
      STARTS_WITH_CAPITAL.test(text) &&
      (DATE.test(text) || SPACED_SEPARATOR.test(text)) &&
      !startsWithBullet(text)
    );
  });
  const work: ResumeWork[] = [];
  for (const [first = '', ...rest] of entries) {
    const parts = splitParts(first.trim());
    const company = parts[0] ?? '';
    const role = parts[1] ?? company;
    if (!company && !role) continue;
    const entry: ResumeWork = { company, role, bullets: bulletsOf(rest) };
    const dates = firstDate(first);
    if (dates !== undefined) entry.dates = dates;
    work.push(entry);
    if (work.length === MAX_RESUME_WORK) break;
  }
  return work;
}

function parseEducation(lines: readonly string[]): ResumeEducation[] {
  const entries = groupEntries(lines, (line) => {
    const text = line.trimStart();
    return STARTS_WITH_CAPITAL.test(text) && (DATE.test(text) || SCHOOL_WORD.test(text));
  });
  return entries.slice(0, MAX_RESUME_EDUCATION).map(([first = '', ...rest]) => {
    const parts = splitParts(first.trim());
    const entry: ResumeEducation = { school: parts[0] ?? '' };
    if (parts[1] !== undefined) entry.degree = parts[1];
    const dates = firstDate(first);
    if (dates !== undefined) entry.dates = dates;
    const details = rest.join(' ').trim();
    if (details) entry.details = details;
    return entry;
  });
}

function parseSkills(lines: readonly string[]): string[] {
  const joined = lines.join(' ').replace(/\s+/g, ' ');
  const skills: string[] = [];
  const seen = new Set<string>();
  for (const piece of joined.split(/[,|•·/]/)) {
    const skill = piece.trim();
    if (skill.length < 2 || skill.length > 40 || seen.has(skill)) continue;
    seen.add(skill);
    skills.push(skill);
    if (skills.length === MAX_RESUME_SKILLS) break;
  }
  return skills;
}

function parseProjects(lines: readonly string[]): ResumeProject[] {
  const entries = groupEntries(lines, (line) => {
    const text = line.trimStart();
    return STARTS_WITH_CAPITAL.test(text) && !startsWithBullet(text);
  });
  return entries.slice(0, MAX_RESUME_PROJECTS).map(([first = '', ...rest]) => {
    const line = first.trim();
    const parens = /\(([^)]*)\)/.exec(line);
    const withoutParens = parens ? line.replace(parens[0], '').trim() : line;
    const cut = PROJECT_NAME_CUT.exec(withoutParens);
    const name = (cut ? withoutParens.slice(0, cut.index) : withoutParens).trim() || line;
    const project: ResumeProject = { name, bullets: bulletsOf(rest) };
    if (parens) {
      project.stack = (parens[1] ?? '')
        .split(/[,/|]/)
        .map((piece) => piece.trim())
        .filter((piece) => piece !== '');
    }
    return project;
  });
}

function parseCertifications(lines: readonly string[]): string[] {
  return lines
    .map(withoutBullet)
    .filter((text) => text.length >= 3 && text.length <= 140)
    .slice(0, MAX_RESUME_CERTIFICATIONS);
}

/** Parses résumé text into its outline. */
export function parseResume(text: string | null | undefined): ParsedResume {
  const raw = (text ?? '').trim();
  const sections: Record<Section, string[]> = {
    header: [],
    summary: [],
    experience: [],
    education: [],
    skills: [],
    projects: [],
    certifications: [],
  };
  if (raw) {
    let current: Section = 'header';
    for (const rawLine of raw.split(/\r?\n/)) {
      const line = rawLine.trimEnd();
      const heading = headingOf(line);
      if (heading) current = heading;
      else sections[current].push(line);
    }
  }
  return {
    basics: parseBasics(sections.header),
    work: parseWork(sections.experience),
    education: parseEducation(sections.education),
    skills: parseSkills(sections.skills),
    projects: parseProjects(sections.projects),
    certifications: parseCertifications(sections.certifications),
    raw,
  };
}

/**
 * Cache key of a résumé text: its length and a 32-bit multiplicative hash (h = h × 33 + c over
 * the UTF-16 code units, starting at 5381) in base 36.
 */
export function resumeCacheKey(text: string | null | undefined): string {
  if (!text) return 'empty';
  let h = 5381;
  for (let i = 0; i < text.length; i += 1) {
    h = (h * 33 + text.charCodeAt(i)) >>> 0;
  }
  return `r${text.length}-${h.toString(36)}`;
}

/** Parsed outlines of this window, by cache key; a handful of résumés at most. */
const outlineCache = new Map<string, { text: string; outline: ParsedResume }>();
const OUTLINE_CACHE_LIMIT = 16;

/** `parseResume` through the window's cache: the same text is parsed once. */
export function getParsedResume(text: string | null | undefined): ParsedResume {
  const source = text ?? '';
  const key = resumeCacheKey(source);
  const hit = outlineCache.get(key);
  // Two texts may share a key; the stored text decides.
  if (hit && hit.text === source) return hit.outline;
  const outline = parseResume(source);
  if (outlineCache.size >= OUTLINE_CACHE_LIMIT && !hit) {
    const oldest = outlineCache.keys().next().value;
    if (oldest !== undefined) outlineCache.delete(oldest);
  }
  outlineCache.set(key, { text: source, outline });
  return outline;
}

/** Forgets every cached outline. */
export function clearParsedResumeCache(): void {
  outlineCache.clear();
}
