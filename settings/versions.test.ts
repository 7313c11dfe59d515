import { describe, expect, it } from 'vitest';
import { formatBuildSize, isVersionNewer } from './versions';

describe('isVersionNewer', () => {
  it.each([
    ['v1.2', '1.1.9', true],
    ['1.0.0', '1.0', false],
    ['1.0.1', '1.0', true],
    ['1.x', '1.0', false],
    ['', '1.0', false],
    ['1.10', '1.9', true],
    [' V2.0 ', '1.99.99', true],
    ['1.0.0', '1.0.1', false],
    ['1..0', '0.1', false],
    ['1.0.1-beta', '1.0.0', false],
    ['1.0.1', 'latest', false],
  ])('%s newer than %s → %s', (a, b, newer) => {
    expect(isVersionNewer(a, b)).toBe(newer);
  });
});

describe('formatBuildSize', () => {
  it.each([
    [1610612736, '1.5 GB'],
    [94371840, '90 MB'],
    [1073741824, '1.0 GB'],
    [1073741823, '1024 MB'],
  ])('%d bytes → %s', (bytes, text) => {
    expect(formatBuildSize(bytes)).toBe(text);
  });
});
