/**
 * The application-wide preferences: the appearance the user chose, the appearance in effect,
 * and the answer-model preference. Persisted under "velmo-theme" so every window starts with
 * the same values; the theme rule applies the appearance to a window's page.
 */
import { createStore } from 'zustand';
import { persist } from 'zustand/middleware';
import {
  DEFAULT_ANSWER_MODEL_PREFERENCE,
  normalizeLiveAnswerUiModel,
  type LiveAnswerUiModel,
} from '../common/answerModel';
import { boundStore } from '../common/boundStore';
import {
  jsonRecordStorage,
  localPersistedStorage,
  storedObject,
  type KeyValueStorage,
} from '../common/persistedStorage';

export { normalizeLiveAnswerUiModel, type LiveAnswerUiModel };

export const THEME_STORE_KEY = 'velmo-theme';

export type ThemePreference = 'system' | 'light' | 'dark';
export type ResolvedTheme = 'light' | 'dark';

export interface ThemeState {
  theme: ThemePreference;
  resolved: ResolvedTheme;
  aiModel: LiveAnswerUiModel;
  setTheme(theme: ThemePreference): void;
  setResolved(resolved: ResolvedTheme): void;
}

type StoredTheme = Pick<ThemeState, 'theme' | 'resolved' | 'aiModel'>;

/** Any appearance other than "light", "dark" or "system" counts as "system". */
export function normalizeThemePreference(value: unknown): ThemePreference {
  return value === 'light' || value === 'dark' ? value : 'system';
}

export function initialThemeState(): StoredTheme {
  return { theme: 'system', resolved: 'light', aiModel: DEFAULT_ANSWER_MODEL_PREFERENCE };
}

function mergeStored(persisted: unknown, current: ThemeState): ThemeState {
  const stored = storedObject(persisted) ?? {};
  return {
    ...current,
    theme: 'theme' in stored ? normalizeThemePreference(stored.theme) : current.theme,
    resolved:
      stored.resolved === 'dark' || stored.resolved === 'light'
        ? stored.resolved
        : current.resolved,
    aiModel: normalizeLiveAnswerUiModel(stored.aiModel),
  };
}

/** A preferences store over `storage`; each window has its own. */
export function createThemeStore({ storage }: { storage: KeyValueStorage }) {
  return createStore<ThemeState>()(
    persist(
      (set) => ({
        ...initialThemeState(),
        setTheme: (theme) => set({ theme }),
        setResolved: (resolved) => set({ resolved }),
      }),
      {
        name: THEME_STORE_KEY,
        version: 0,
        // A record of another version is ignored, and left as it is until the user changes
        // something.
        storage: jsonRecordStorage<StoredTheme>(storage, { onlyVersion: 0 }),
        partialize: ({ theme, resolved, aiModel }) => ({ theme, resolved, aiModel }),
        merge: (persisted, current) => mergeStored(persisted, current),
      },
    ),
  );
}

export type ThemeStore = ReturnType<typeof createThemeStore>;

/** This window's preferences. */
export const themeStore = createThemeStore({ storage: localPersistedStorage });
export const useThemeStore = boundStore(themeStore);

const DARK_QUERY = '(prefers-color-scheme: dark)';

/** Puts one resolved appearance on a page's root element (and body). */
export function applyResolvedTheme(doc: Document, resolved: ResolvedTheme): void {
  const root = doc.documentElement;
  root.classList.remove('dark', 'light');
  root.classList.add(resolved);
  root.setAttribute('data-theme', resolved);
  const overlay = root.hasAttribute('data-live-overlay');
  for (const el of [root, doc.body]) {
    if (!el) continue;
    if (overlay) {
      el.style.colorScheme = 'normal';
      el.style.background = 'transparent';
    } else {
      el.style.colorScheme = resolved;
    }
  }
}

/**
 * The theme rule: applies the chosen appearance to the page now and on every change of
 * `theme`; while it is "system", follows the system's dark-mode preference as it changes.
 * Returns a function that stops following.
 */
export function startThemeRule(win: Window = window, store: ThemeStore = themeStore): () => void {
  const media = win.matchMedia?.(DARK_QUERY);
  const apply = () => {
    const theme = normalizeThemePreference(store.getState().theme);
    const resolved: ResolvedTheme =
      theme === 'system' ? (media?.matches ? 'dark' : 'light') : theme;
    applyResolvedTheme(win.document, resolved);
    if (store.getState().resolved !== resolved) {
      store.getState().setResolved(resolved);
    }
  };
  const onSystemChange = () => {
    if (normalizeThemePreference(store.getState().theme) === 'system') apply();
  };
  apply();
  media?.addEventListener?.('change', onSystemChange);
  const unsubscribe = store.subscribe((state, previous) => {
    if (state.theme !== previous.theme) apply();
  });
  return () => {
    unsubscribe();
    media?.removeEventListener?.('change', onSystemChange);
  };
}
