/**
 * Keyterms: words the speech service should expect in the other party's speech (programming
 * terms, the candidate's name, role, company, skills and projects), so that it spells them right.
 */
import { parseResume, resumeCacheKey } from '../common/resume';

export const MAX_KEYTERMS = 35;

/** Always sent first, in this order. */
export const FIXED_KEYTERMS: readonly string[] = [
  'let',
  'const',
  'var',
  'async',
  'await',
  'promise',
  'closure',
  'hoisting',
  'scope',
  'JavaScript',
  'TypeScript',
  'Angular',
  'React',
  'Vue',
  'RxJS',
  'Node.js',
  'Observable',
  'subscribe',
  'Subject',
  'decorator',
  'directive',
  'middleware',
  'interface',
  'schema',
  'mutation',
  'endpoint',
];

export interface KeytermSources {
  candidateName?: string;
  role?: string;
  company?: string;
  topSkills?: readonly string[];
  projectNames?: readonly string[];
}

const normalizeSpaces = (text: string) => text.replace(/\s+/g, ' ').trim();
const wordCount = (text: string) => (text ? text.split(' ').length : 0);

/**
 * A term the service can use: 2–40 characters, starting with an ASCII letter, at least 60 % ASCII
 * letters, at most 3 words, and not a shouted phrase ("AWS LAMBDA"). A "," would split the term
 * in the socket's comma-separated list, so such terms are left out.
 */
export function isUsableKeyterm(term: string): boolean {
  if (term.length < 2 || term.length > 40 || term.includes(',')) return false;
  if (!/^[A-Za-z]/.test(term)) return false;
  const letters = term.replace(/[^A-Za-z]/g, '').length;
  if (letters / term.length < 0.6) return false;
  const words = wordCount(term);
  if (words > 3) return false;
  return !(words >= 2 && /^[A-Z0-9 ]+$/.test(term));
}

/** "JOHN SMITH" → "John Smith"; names in mixed case stay as written. */
function displayName(name: string): string {
  if (!/^[A-Z ]+$/.test(name)) return name;
  return name.toLowerCase().replace(/(^|\s)([a-z])/g, (_m, space: string, letter: string) => {
    return space + letter.toUpperCase();
  });
}

/** The ordered keyterm list: the fixed terms, then the name, role, company, skills, projects. */
export function deriveKeyterms(sources: KeytermSources): string[] {
  const terms: string[] = [];
  const add = (term: string) => {
    if (terms.length < MAX_KEYTERMS && !terms.includes(term)) terms.push(term);
  };
  for (const term of FIXED_KEYTERMS) add(term);

  const name = displayName(normalizeSpaces(sources.candidateName ?? ''));
  if (name.length >= 2 && name.length <= 40 && wordCount(name) <= 4 && !name.includes(',')) {
    add(name);
  }
  const candidates = [
    sources.role ?? '',
    sources.company ?? '',
    ...(sources.topSkills ?? []),
    ...(sources.projectNames ?? []),
  ];
  for (const candidate of candidates) {
    const term = normalizeSpaces(candidate);
    if (isUsableKeyterm(term)) add(term);
  }
  return terms;
}

export interface SessionKeytermConfig {
  resume: string;
  jobRole: string;
  company: string;
}

/** Keyterms of a live session, derived once per résumé, role and company in this window. */
export function createSessionKeyterms(
  parse = parseResume,
): (config: SessionKeytermConfig) => string[] {
  const cache = new Map<string, string[]>();
  return (config) => {
    const key = [resumeCacheKey(config.resume), config.jobRole, config.company].join(':');
    const cached = cache.get(key);
    if (cached) return cached;
    const resume = parse(config.resume);
    const terms = deriveKeyterms({
      candidateName: resume.basics.name,
      role: config.jobRole,
      company: config.company,
      topSkills: resume.skills.slice(0, 12),
      projectNames: resume.projects.slice(0, 6).map((project) => project.name),
    });
    cache.set(key, terms);
    return terms;
  };
}
