/**
 * Page boot step: runs as a plain script before the interface's own scripts, so that the first
 * frame already has the right theme and, on overlay pages, a transparent background.
 * Self-contained on purpose: the build turns this file alone into "/boot.js".
 */

export const OVERLAY_QUERY_VALUES = ['overlay', 'header', 'panel'] as const;

/** Whether a query string names an overlay page (`overlay` = "overlay", "header" or "panel"). */
export function isOverlayQuery(search: string): boolean {
  const value = new URLSearchParams(search).get('overlay');
  return value !== null && (OVERLAY_QUERY_VALUES as readonly string[]).includes(value);
}

export type ResolvedTheme = 'light' | 'dark';

/** The stored appearance under "velmo-theme", resolved to light or dark. */
export function resolveStoredTheme(stored: string | null, prefersDark: boolean): ResolvedTheme {
  let theme: unknown = 'system';
  if (stored) {
    const parsed = JSON.parse(stored) as { state?: { theme?: unknown }; theme?: unknown } | null;
    theme = parsed?.state?.theme ?? parsed?.theme ?? 'system';
  }
  if (theme === 'dark' || theme === 'light') return theme;
  return prefersDark ? 'dark' : 'light';
}

export function runPageBoot(win: Window): void {
  const root = win.document.documentElement;
  let overlay = false;
  try {
    overlay = isOverlayQuery(win.location.search);
    if (overlay) {
      root.setAttribute('data-live-overlay', '1');
      root.style.background = 'transparent';
      root.style.colorScheme = 'normal';
    }
    const prefersDark = win.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;
    const theme = resolveStoredTheme(win.localStorage.getItem('velmo-theme'), prefersDark);
    applyTheme(root, theme, overlay);
  } catch {
    applyTheme(root, 'light', overlay);
  }
}

function applyTheme(root: HTMLElement, theme: ResolvedTheme, overlay: boolean): void {
  root.classList.remove('light', 'dark');
  root.classList.add(theme);
  root.setAttribute('data-theme', theme);
  if (!overlay) root.style.colorScheme = theme;
}
