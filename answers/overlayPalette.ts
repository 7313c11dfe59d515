/**
 * The live overlay's colours for its dark and light themes: the glass plate (whose fill follows
 * the user's background strength), borders, accent, signal, the primary button and the code
 * surfaces of rendered answers.
 */
export type OverlayTone = 'dark' | 'light';

/** Background strength 0–100 as a share 0–1. */
function strengthShare(strength: number): number {
  const value = Number.isFinite(strength) ? strength : 0;
  return Math.min(100, Math.max(0, value)) / 100;
}

export function overlayBorderColor(theme: OverlayTone): string {
  return theme === 'light' ? 'rgba(40, 30, 20, 0.14)' : 'rgba(255, 246, 232, 0.18)';
}

export function overlayAccentColor(theme: OverlayTone): string {
  return theme === 'light' ? 'rgba(19, 18, 16, 0.92)' : 'rgba(255, 246, 232, 0.96)';
}

export function overlayAccentBg(theme: OverlayTone, alpha: number): string {
  return theme === 'light' ? `rgba(40, 30, 20, ${alpha})` : `rgba(255, 246, 232, ${alpha})`;
}

export function overlayRailSurface(_strength: number, theme: OverlayTone): string {
  return theme === 'light' ? 'rgba(255, 252, 248, 0.78)' : 'rgba(12, 12, 14, 0.72)';
}

export function overlaySignalColor(theme: OverlayTone): string {
  return theme === 'light' ? '#e8480f' : '#ff5a1f';
}

export function overlayPrimaryButtonStyle(theme: OverlayTone) {
  return theme === 'light'
    ? { background: '#bf3308', color: '#fff7f2', borderColor: 'rgba(150, 40, 6, 0.9)' }
    : { background: '#cf3d07', color: '#fff6f1', borderColor: 'rgba(255, 122, 71, 0.45)' };
}

export function overlayCodeBlockBg(_strength: number, theme: OverlayTone): string {
  return theme === 'light' ? 'rgba(20, 16, 12, 0.08)' : 'rgba(0, 0, 0, 0.28)';
}

export function overlayCodeTextColor(theme: OverlayTone): string {
  return theme === 'light' ? '#0f172a' : 'rgba(255, 255, 255, 0.96)';
}

/** The plate's fill, outline and shadow as style variables. */
export function overlayGlassVars(strength: number, theme: OverlayTone): Record<string, string> {
  const o = strengthShare(strength);
  const fill =
    theme === 'light'
      ? `rgba(242, 238, 229, ${(0.38 + o * (0.94 - 0.38)).toFixed(3)})`
      : `rgba(26, 21, 17, ${(0.3 + o * (0.92 - 0.3)).toFixed(3)})`;
  return {
    '--overlay-plate-fill': fill,
    '--overlay-glass-stroke': overlayBorderColor(theme),
    '--overlay-glass-shadow':
      theme === 'light'
        ? '0 8px 24px rgba(40, 30, 20, 0.1), inset 0 1px 0 rgba(255, 255, 255, 0.65)'
        : '0 8px 28px rgba(0, 0, 0, 0.22), inset 0 1px 0 rgba(255, 255, 255, 0.12)',
  };
}

/**
 * The other colours the overlay's surface draws with, as style variables: lines and dividers,
 * the status dot and the slider, the banners' rail, and the primary button.
 */
export function overlaySurfaceVars(strength: number, theme: OverlayTone): Record<string, string> {
  const primary = overlayPrimaryButtonStyle(theme);
  return {
    '--overlay-border': overlayBorderColor(theme),
    '--overlay-signal': overlaySignalColor(theme),
    '--overlay-rail': overlayRailSurface(strength, theme),
    '--overlay-primary-bg': primary.background,
    '--overlay-primary-fg': primary.color,
    '--overlay-primary-border': primary.borderColor,
  };
}

/** The code colours of a rendered answer as style variables. */
export function overlayCodeSurfaceVars(
  theme: OverlayTone,
  strength: number,
): Record<string, string> {
  return {
    '--velmo-code-block-bg': overlayCodeBlockBg(strength, theme),
    '--velmo-code-block-border': overlayBorderColor(theme),
    '--velmo-code-text': overlayCodeTextColor(theme),
  };
}
