// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSafeStorage } from '../common/persistedStorage';
import { createThemeStore, normalizeLiveAnswerUiModel, startThemeRule } from './themeStore';

const KEY = 'velmo-theme';

/** A fresh page load: a new store that reads local storage, and the theme rule bound to it. */
async function load() {
  const useThemeStore = createThemeStore({ storage: createSafeStorage(() => localStorage) });
  return {
    useThemeStore,
    normalizeLiveAnswerUiModel,
    startThemeRule: (win: Window) => startThemeRule(win, useThemeStore),
  };
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-live-overlay');
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
  document.body.removeAttribute('style');
});

describe('normalizeLiveAnswerUiModel', () => {
  it.each([
    ['grok', 'grok'],
    [' gemini ', 'gemini'],
    ['gpt-4', 'gpt-4'],
    ['claude', 'gpt-4'],
    ['GROK', 'gpt-4'],
    ['', 'gpt-4'],
    [undefined, 'gpt-4'],
    [42, 'gpt-4'],
  ])('%j → %s', async (value, expected) => {
    const { normalizeLiveAnswerUiModel } = await load();
    expect(normalizeLiveAnswerUiModel(value)).toBe(expected);
  });
});

describe('preferences store', () => {
  it('starts with "system", "light" and "gpt-4" when nothing is stored', async () => {
    const { useThemeStore } = await load();
    expect(useThemeStore.getState()).toMatchObject({
      theme: 'system',
      resolved: 'light',
      aiModel: 'gpt-4',
    });
  });

  it.each([
    [
      { theme: 'dark', aiModel: 'gemini' },
      { theme: 'dark', aiModel: 'gemini' },
    ],
    [
      { theme: 'light', aiModel: 'grok' },
      { theme: 'light', aiModel: 'grok' },
    ],
    [
      { theme: 'sepia', aiModel: 'claude-3' },
      { theme: 'system', aiModel: 'gpt-4' },
    ],
    [{ theme: 'dark' }, { theme: 'dark', aiModel: 'gpt-4' }],
  ])('loads %j as %j', async (state, expected) => {
    localStorage.setItem(KEY, JSON.stringify({ state, version: 0 }));
    const { useThemeStore } = await load();
    expect(useThemeStore.getState()).toMatchObject(expected);
  });

  it('ignores a record of another version', async () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({ state: { theme: 'dark', aiModel: 'grok' }, version: 3 }),
    );
    const { useThemeStore } = await load();
    expect(useThemeStore.getState()).toMatchObject({ theme: 'system', aiModel: 'gpt-4' });
  });

  it('leaves a record of another version in place at load', async () => {
    const other = JSON.stringify({ state: { theme: 'dark', aiModel: 'grok' }, version: 3 });
    localStorage.setItem(KEY, other);
    await load();
    expect(localStorage.getItem(KEY)).toBe(other);
  });

  it('stores its fields in the {state, version: 0} form', async () => {
    const { useThemeStore } = await load();
    useThemeStore.getState().setTheme('dark');
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({
      state: { theme: 'dark', resolved: 'light', aiModel: 'gpt-4' },
      version: 0,
    });
  });
});

/** A controllable "(prefers-color-scheme: dark)" media query. */
function fakeDarkQuery(initial: boolean) {
  const listeners = new Set<() => void>();
  const media = {
    matches: initial,
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.spyOn(window, 'matchMedia').mockImplementation(() => media as unknown as MediaQueryList);
  return {
    set(dark: boolean) {
      media.matches = dark;
      listeners.forEach((fn) => fn());
    },
    listeners,
  };
}

describe('theme rule', () => {
  beforeEach(() => {
    // jsdom has no matchMedia; give it one the tests can spy on.
    window.matchMedia ??= (() => ({ matches: false })) as unknown as typeof window.matchMedia;
  });

  const root = () => document.documentElement;

  it('follows the system preference while the theme is "system", and stops when told', async () => {
    const { startThemeRule, useThemeStore } = await load();
    const system = fakeDarkQuery(true);
    const stop = startThemeRule(window);
    expect(root().className).toBe('dark');
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(root().style.colorScheme).toBe('dark');
    expect(useThemeStore.getState().resolved).toBe('dark');

    system.set(false);
    expect(root().className).toBe('light');
    expect(useThemeStore.getState().resolved).toBe('light');

    useThemeStore.getState().setTheme('dark');
    system.set(false);
    expect(root().className).toBe('dark');

    stop();
    expect(system.listeners.size).toBe(0);
    useThemeStore.getState().setTheme('light');
    expect(root().className).toBe('dark');
  });

  it('treats an unknown theme as "system"', async () => {
    const { startThemeRule, useThemeStore } = await load();
    fakeDarkQuery(true);
    useThemeStore.setState({ theme: 'sepia' as never });
    const stop = startThemeRule(window);
    expect(root().className).toBe('dark');
    stop();
  });

  it('keeps an overlay page transparent with colour scheme "normal"', async () => {
    const { startThemeRule, useThemeStore } = await load();
    fakeDarkQuery(false);
    root().setAttribute('data-live-overlay', '1');
    useThemeStore.getState().setTheme('dark');
    const stop = startThemeRule(window);
    expect(root().className).toBe('dark');
    expect(root().style.colorScheme).toBe('normal');
    expect(document.body.style.colorScheme).toBe('normal');
    expect(root().style.background).toBe('transparent');
    stop();
  });
});
