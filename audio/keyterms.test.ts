import { describe, expect, it, vi } from 'vitest';
import { parseResume } from '../common/resume';
import { createSessionKeyterms, deriveKeyterms, FIXED_KEYTERMS, isUsableKeyterm } from './keyterms';

describe('keyterms', () => {
  it.each([
    ['AWS', true],
    ['Spring Boot', true],
    ['Go 1.22', false], // too few letters
    ['AWS LAMBDA', false], // a shouted phrase
    ['K8S', true],
    ['a', false],
    ['1Password', false],
    ['Big Data Stream Processing', false], // four words
    ['x'.repeat(41), false],
    ['React, Redux', false], // would split in the socket's list
  ])('%j usable: %s', (term, expected) => {
    expect(isUsableKeyterm(term)).toBe(expected);
  });

  it('fixed terms first, then name, role, company and skills up to 35', () => {
    const skills = Array.from({ length: 12 }, (_, i) => `Skill${String.fromCharCode(65 + i)}`);
    const terms = deriveKeyterms({
      candidateName: ' JOHN   SMITH ',
      role: 'Frontend  Engineer',
      company: 'Acme',
      topSkills: ['Go 1.22', 'AWS LAMBDA', 'React', ...skills],
      projectNames: ['Never Reached'],
    });
    expect(terms).toHaveLength(35);
    expect(terms.slice(0, 26)).toEqual(FIXED_KEYTERMS);
    // React is already a fixed term: a repeat takes no slot
    expect(terms.slice(26)).toEqual([
      'John Smith',
      'Frontend Engineer',
      'Acme',
      ...skills.slice(0, 6),
    ]);
  });

  it('takes a four-word mixed-case name as written, and no name that is too long', () => {
    expect(deriveKeyterms({ candidateName: 'Mary Ann de Vries' })).toContain('Mary Ann de Vries');
    expect(deriveKeyterms({ candidateName: 'One Two Three Four Five' })).toHaveLength(26);
  });

  it('derives a session once per résumé, role and company', () => {
    const parse = vi.fn(parseResume);
    const keyterms = createSessionKeyterms(parse);
    const config = {
      resume: 'Jane Doe\njane@example.com\n\nSkills\nKubernetes, Rust',
      jobRole: 'SRE',
      company: 'Initech',
    };
    const first = keyterms(config);
    expect(keyterms({ ...config })).toBe(first);
    expect(parse).toHaveBeenCalledTimes(1);
    expect(first.slice(26)).toEqual(['Jane Doe', 'SRE', 'Initech', 'Kubernetes', 'Rust']);
    keyterms({ ...config, company: 'Globex' });
    expect(parse).toHaveBeenCalledTimes(2);
  });
});
