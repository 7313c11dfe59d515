import { describe, expect, it } from 'vitest';
import { accountInitials, accountLabel } from './accountFigures';

describe('accountInitials', () => {
  it.each<[string | undefined, string | undefined, string]>([
    ['Ada Lovelace', 'ada@example.com', 'AL'],
    ['  ada  byron lovelace ', undefined, 'AB'],
    ['Ada', 'ada@example.com', 'AD'],
    ['', 'zoe@example.com', 'ZO'],
    [undefined, '  q ', 'Q'],
    ['', '', '?'],
    [undefined, undefined, '?'],
    ['élodie ñúñez', undefined, 'ÉÑ'],
  ])('%j / %j → %s', (name, email, expected) => {
    expect(accountInitials(name, email)).toBe(expected);
  });
});

describe('accountLabel', () => {
  it.each<[string | undefined, string | undefined, string]>([
    ['Ada Lovelace', 'ada@example.com', 'Ada Lovelace'],
    [' ', 'ada@example.com', 'ada@example.com'],
    [undefined, undefined, 'Account'],
  ])('%j / %j → %s', (name, email, expected) => {
    expect(accountLabel(name, email)).toBe(expected);
  });
});
