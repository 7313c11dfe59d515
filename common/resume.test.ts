import { beforeEach, describe, expect, it } from 'vitest';
import {
  clearParsedResumeCache,
  getParsedResume,
  parseResume,
  resumeCacheKey,
  type ParsedResume,
} from './resume';

const SAMPLE = [
  'JANE Q. DOE',
  'Senior Backend Engineer',
  'jane.doe@mail.example | +1 (555) 010-2233 | github.com/janedoe | https://jane.dev',
  '',
  'SUMMARY',
  'Engineer with ten years of distributed systems work.',
  '',
  'WORK EXPERIENCE',
  'Globex — Staff Engineer — Mar 2021 - Present',
  '• Led the payments platform migration',
  '  - Cut p99 latency by 40%',
  '- ok',
  '',
  'Initech | Backend Engineer',
  'Designed the billing service',
  '',
  'Education',
  'State University, B.Sc. Computer Science, 2010 - 2014',
  'Graduated with honours',
  'Minor in mathematics',
  'Night Institute of Technology, Certificate',
  '',
  'Technical   Skills',
  'Go, Python / SQL | Kafka • Kubernetes · gRPC, Go, C',
  '',
  'Projects',
  'Real-time Chat (TypeScript, React / Node.js) — websocket chat',
  '- Scaled to 10k users',
  'Tracer | a tracing tool',
  '',
  'Certifications',
  '• AWS Solutions Architect',
  '- ok',
].join('\r\n');

describe('parseResume', () => {
  const parsed: ParsedResume = parseResume(`  ${SAMPLE}\n\n`);

  it('reads basics from the header lines', () => {
    expect(parsed.basics).toEqual({
      name: 'JANE Q. DOE',
      email: 'jane.doe@mail.example',
      phone: '+1 (555) 010-2233',
      links: ['github.com/janedoe', 'https://jane.dev'],
      headline: 'Senior Backend Engineer',
    });
    expect(parsed.raw).toBe(SAMPLE);
  });

  it('groups work entries with company, role, dates and bullets', () => {
    expect(parsed.work).toEqual([
      {
        company: 'Globex',
        role: 'Staff Engineer',
        dates: 'Mar 2021',
        bullets: ['Led the payments platform migration', 'Cut p99 latency by 40%'],
      },
      { company: 'Initech', role: 'Backend Engineer', bullets: ['Designed the billing service'] },
    ]);
  });

  it('groups education entries and joins their details', () => {
    expect(parsed.education).toEqual([
      {
        school: 'State University',
        degree: 'B.Sc. Computer Science',
        dates: '2010',
        details: 'Graduated with honours Minor in mathematics',
      },
      { school: 'Night Institute of Technology', degree: 'Certificate' },
    ]);
  });

  it('splits, filters and de-duplicates skills', () => {
    expect(parsed.skills).toEqual(['Go', 'Python', 'SQL', 'Kafka', 'Kubernetes', 'gRPC']);
  });

  it('reads project names, stacks and bullets', () => {
    expect(parsed.projects).toEqual([
      {
        name: 'Real-time Chat',
        stack: ['TypeScript', 'React', 'Node.js'],
        bullets: ['Scaled to 10k users'],
      },
      { name: 'Tracer', bullets: [] },
    ]);
  });

  it('keeps certification lines of 3 to 140 characters without their bullets', () => {
    expect(parsed.certifications).toEqual(['AWS Solutions Architect']);
  });

  it('gives an empty outline for blank input', () => {
    expect(parseResume('  \n ')).toEqual({
      basics: { name: '', email: '', phone: '', links: [], headline: '' },
      work: [],
      education: [],
      skills: [],
      projects: [],
      certifications: [],
      raw: '',
    });
  });

  it('reads a name, a headline and a contact line', () => {
    const { basics } = parseResume('Sam Lee\nData Engineer\nsam@lee.example  +44 20 7946 0958');
    expect(basics).toMatchObject({
      name: 'Sam Lee',
      headline: 'Data Engineer',
      email: 'sam@lee.example',
      phone: '+44 20 7946 0958',
    });
  });

  it('never takes the name as the headline when the contact line comes first', () => {
    const { basics } = parseResume(
      'sam@lee.example | +44 20 7946 0958\nSam Lee\nData Engineer\nLondon',
    );
    expect(basics).toMatchObject({ name: 'Sam Lee', headline: 'Data Engineer' });
  });

  it.each([
    ['jane.doe@gmail.com | github.com/jane', ['github.com/jane']],
    ['john.cooper@corp.io', []],
    ['React.Component, ASP.NET, VB.NET, Socket.IO, Node.js', []],
    [
      'mail.google.com/x · HTTPS://Jane.Example/cv · jane.github.io Jane.Dev portfolio.co.uk',
      [
        'mail.google.com/x',
        'HTTPS://Jane.Example/cv',
        'jane.github.io',
        'Jane.Dev',
        'portfolio.co.uk',
      ],
    ],
  ])('finds the links of %j', (line, links) => {
    expect(parseResume(`Jane Doe\n${line}`).basics.links).toEqual(links);
  });

  it.each<[string, ParsedResume['work']]>([
    [
      'Acme — Engineer\nWorked on Concurrent systems',
      [{ company: 'Acme', role: 'Engineer', bullets: ['Worked on Concurrent systems'] }],
    ],
    [
      'Sales Representative | Acme',
      [{ company: 'Sales Representative', role: 'Acme', bullets: [] }],
    ],
    [
      'Acme | Engineer | 2019 to present\nGlobex | Lead | Current',
      [
        { company: 'Acme', role: 'Engineer', dates: '2019', bullets: [] },
        { company: 'Globex', role: 'Lead', dates: 'Current', bullets: [] },
      ],
    ],
  ])('reads "present" and "current" only as whole words in %j', (lines, work) => {
    expect(parseResume(`Experience\n${lines}`).work).toEqual(work);
  });

  it('takes a date line in capitals as the start of a new work entry', () => {
    const { work } = parseResume(
      'Experience\nAcme Corp — Senior Engineer\nJan 2020 - Present\n- Built X',
    );
    expect(work).toEqual([
      { company: 'Acme Corp', role: 'Senior Engineer', bullets: [] },
      { company: 'Jan 2020', role: 'Present', dates: 'Jan 2020', bullets: ['Built X'] },
    ]);
  });

  it('keeps at most 8 work entries and 60 skills', () => {
    const jobs = Array.from({ length: 10 }, (_, i) => `Company${i} | Role ${i}`).join('\n');
    const skills = Array.from({ length: 70 }, (_, i) => `skill${i}`).join(', ');
    const parsed = parseResume(`Experience\n${jobs}\nSkills\n${skills}`);
    expect(parsed.work.map((w) => w.company)).toEqual(
      Array.from({ length: 8 }, (_, i) => `Company${i}`),
    );
    expect(parsed.skills).toHaveLength(60);
    expect(parsed.skills[59]).toBe('skill59');
  });

  it.each([
    ['Summary of qualifications', 'heading'],
    ['Summary of my qualifications as an engineer in several big teams', 'content'],
    ['SKILLS:', 'heading'],
    ['Tech   Stack', 'heading'],
    ['Skillset', 'content'],
    ['Academics', 'heading'],
    ['Licensed Professional Engineer', 'heading'],
    ['Aboutface Ltd', 'content'],
  ])('treats %j as %s', (line, kind) => {
    // A heading moves the following line out of the header, so it is no longer the name.
    const parsed = parseResume(`Alex Kim\n${line}\nNext line`);
    expect(parsed.basics.headline).toBe(kind === 'heading' ? '' : line);
  });

  it('keeps SQL and Go from "SQL, Go, Go, R"', () => {
    expect(parseResume('Skills\nSQL, Go, Go, R').skills).toEqual(['SQL', 'Go']);
  });
});

describe('resumeCacheKey', () => {
  it.each([
    ['abc', 'r3-3772q3'],
    ['', 'empty'],
    [null, 'empty'],
  ])('of %j is %s', (text, key) => {
    expect(resumeCacheKey(text)).toBe(key);
  });

  it('is stable, wraps at 32 bits, and tells similar texts apart', () => {
    const long = 'Résumé ✓ '.repeat(5000);
    const key = resumeCacheKey(long);
    expect(key).toMatch(/^r45000-[0-9a-z]+$/);
    expect(parseInt(key.split('-')[1]!, 36)).toBeLessThan(2 ** 32);
    expect(resumeCacheKey(long)).toBe(key);
    expect(resumeCacheKey(`${long}x`)).not.toBe(key);
    expect(resumeCacheKey('abd')).not.toBe(resumeCacheKey('abc'));
  });
});

describe('getParsedResume', () => {
  beforeEach(clearParsedResumeCache);

  it('parses the same text once', () => {
    const first = getParsedResume('Ann Bell\nSkills\nGo, Rust');
    expect(getParsedResume('Ann Bell\nSkills\nGo, Rust')).toBe(first);
    expect(getParsedResume('Ann Bell\nSkills\nGo, Zig')).not.toBe(first);
  });
});
