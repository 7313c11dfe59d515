// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { isOverlayQuery, resolveStoredTheme, runPageBoot } from './pageBoot';

describe('isOverlayQuery', () => {
  it.each([
    ['?overlay=overlay', true],
    ['?overlay=header', true],
    ['?x=1&overlay=panel', true],
    ['?overlay=overlays', false],
    ['?overlayx=overlay', false],
    ['?overlay=', false],
    ['', false],
  ])('%s → %s', (search, expected) => {
    expect(isOverlayQuery(search)).toBe(expected);
  });
});

describe('resolveStoredTheme', () => {
  it.each([
    [null, false, 'light'],
    [null, true, 'dark'],
    ['{"state":{"theme":"dark"},"version":0}', false, 'dark'],
    ['{"theme":"light"}', true, 'light'],
    ['{"state":{"theme":"purple"},"version":0}', true, 'dark'],
    ['{"state":{"theme":"system"},"version":0}', false, 'light'],
  ] as const)('%s (prefers dark %s) → %s', (stored, prefersDark, expected) => {
    expect(resolveStoredTheme(stored, prefersDark)).toBe(expected);
  });
});

describe('runPageBoot', () => {
  const root = document.documentElement;
  const setDark = (dark: boolean) =>
    vi.spyOn(window, 'matchMedia').mockReturnValue({ matches: dark } as MediaQueryList);

  beforeEach(() => {
    root.className = '';
    root.removeAttribute('style');
    root.removeAttribute('data-live-overlay');
    localStorage.clear();
    window.matchMedia ??= (() => ({ matches: false })) as unknown as typeof window.matchMedia;
    history.replaceState(null, '', '/desktop');
  });

  it('puts exactly one theme class and the colour scheme on a workspace page', () => {
    setDark(false);
    root.classList.add('dark');
    localStorage.setItem('velmo-theme', '{"state":{"theme":"dark"},"version":0}');
    runPageBoot(window);
    expect([...root.classList]).toEqual(['dark']);
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.colorScheme).toBe('dark');
    expect(root.hasAttribute('data-live-overlay')).toBe(false);
  });

  it('boots an overlay page transparent and keeps colour scheme normal in dark mode', () => {
    setDark(true);
    history.replaceState(null, '', '/desktop?overlay=panel');
    runPageBoot(window);
    expect(root.getAttribute('data-live-overlay')).toBe('1');
    expect(root.style.background).toBe('transparent');
    expect(root.style.colorScheme).toBe('normal');
    expect(root.classList.contains('dark')).toBe(true);
  });

  it('falls back to light when the stored preferences are unreadable', () => {
    setDark(true);
    localStorage.setItem('velmo-theme', '{not json');
    runPageBoot(window);
    expect([...root.classList]).toEqual(['light']);
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.style.colorScheme).toBe('light');
  });
});
