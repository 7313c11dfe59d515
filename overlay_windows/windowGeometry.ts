/**
 * Window sizes and positions, as pure arithmetic: the overlay's modes, where a new overlay goes,
 * where a snap puts it, and the work area read from the shell's monitor description.
 */

export type OverlayMode = 'full' | 'coding' | 'stealth';
export const OVERLAY_MODES: readonly OverlayMode[] = ['full', 'coding', 'stealth'];

export interface Size {
  width: number;
  height: number;
}

export const OVERLAY_MODE_SIZES: Record<OverlayMode, Size> = {
  stealth: { width: 380, height: 64 },
  coding: { width: 600, height: 420 },
  full: { width: 1040, height: 560 },
};
export const OVERLAY_MIN_SIZE: Size = { width: 200, height: 120 };

export type WindowPreset = 'large' | 'medium' | 'compact';
export const WINDOW_PRESETS: Record<WindowPreset, Size> = {
  large: { width: 1440, height: 860 },
  medium: { width: 1220, height: 760 },
  compact: { width: 980, height: 700 },
};

/** Margin kept from the work area's edges when snapping. */
const SNAP_MARGIN = 12;
/** Where a new overlay goes: centred across the top, at least this far from the left. */
const CREATE_MIN_LEFT = 16;
const CREATE_TOP = 24;

export interface WorkArea {
  scale: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export const DEFAULT_WORK_AREA: WorkArea = { scale: 1, x: 0, y: 0, width: 1440, height: 900 };

export const isFiniteNumber = (v: unknown): v is number =>
  typeof v === 'number' && Number.isFinite(v);

interface Monitor {
  scaleFactor?: unknown;
  workArea?: {
    position?: { x?: unknown; y?: unknown };
    size?: { width?: unknown; height?: unknown };
  };
}

/** The work area of the shell's monitor description in logical pixels, or the default. */
export function workAreaOf(monitor: Monitor | null | undefined): WorkArea {
  const scale = monitor?.scaleFactor;
  const position = monitor?.workArea?.position;
  const size = monitor?.workArea?.size;
  if (
    !isFiniteNumber(scale) ||
    scale <= 0 ||
    !isFiniteNumber(position?.x) ||
    !isFiniteNumber(position?.y) ||
    !isFiniteNumber(size?.width) ||
    !isFiniteNumber(size?.height)
  ) {
    return { ...DEFAULT_WORK_AREA };
  }
  return {
    scale,
    x: position.x / scale,
    y: position.y / scale,
    width: size.width / scale,
    height: size.height / scale,
  };
}

export function overlayCreatePosition(area: WorkArea): { x: number; y: number } {
  return {
    x: area.x + Math.max(CREATE_MIN_LEFT, (area.width - OVERLAY_MODE_SIZES.full.width) / 2),
    y: area.y + CREATE_TOP,
  };
}

/** Where a snap puts an overlay of `w` × `h` logical pixels ("center", "top-left", ...). */
export function snapPosition(
  area: WorkArea,
  w: number,
  h: number,
  position: string,
): { x: number; y: number } {
  let x = area.x + (area.width - w) / 2;
  let y = area.y + (area.height - h) / 2;
  if (position.includes('left')) x = area.x + SNAP_MARGIN;
  else if (position.includes('right')) x = area.x + area.width - w - SNAP_MARGIN;
  if (position.includes('top')) y = area.y + SNAP_MARGIN;
  else if (position.includes('bottom')) y = area.y + area.height - h - SNAP_MARGIN;
  return { x: Math.round(x), y: Math.round(y) };
}

/** Background strength of the overlay's glass: 0 to 100, whole. */
export function clampGlassStrength(strength: number): number {
  const value = Number.isFinite(strength) ? strength : 0;
  return Math.round(Math.min(100, Math.max(0, value)));
}

/** A window opacity: 0.2 to 1. */
export function clampOpacity(value: number): number {
  return Math.min(1, Math.max(0.2, Number.isFinite(value) ? value : 1));
}
