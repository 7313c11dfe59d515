/**
 * What the platform under the shell can do, as the shell reports it: asked once per page, never
 * guessed from the browser identification. When the shell cannot answer, the neutral answer
 * claims nothing.
 */
import type { ShellTransport } from './shellTransport';

export type Platform = 'linux' | 'macos';

export interface PlatformCapabilities {
  platform: Platform;
  /** `capture_screenshot` works here. */
  screenshotCapture: boolean;
  /** Whether windows are really kept out of screen capture. */
  captureExclusion: 'honoured' | 'degraded';
  globalShortcuts: boolean;
  /** The shell can make a loopback source for the other party's audio. */
  loopbackHelper: boolean;
  overlayAboveFullScreen: boolean;
  /** What a window leaves clear shows the screen beneath (a compositing desktop). */
  translucentWindows: boolean;
}

export const NEUTRAL_CAPABILITIES: Readonly<PlatformCapabilities> = Object.freeze({
  platform: 'linux',
  screenshotCapture: false,
  captureExclusion: 'degraded',
  globalShortcuts: false,
  loopbackHelper: false,
  overlayAboveFullScreen: false,
  translucentWindows: false,
});

/** The shell's answer read field by field; anything unexpected counts as the neutral value. */
export function parseCapabilities(value: unknown): PlatformCapabilities {
  if (typeof value !== 'object' || value === null) return { ...NEUTRAL_CAPABILITIES };
  const v = value as Record<string, unknown>;
  return {
    platform: v.platform === 'macos' ? 'macos' : 'linux',
    screenshotCapture: v.screenshotCapture === true,
    captureExclusion: v.captureExclusion === 'honoured' ? 'honoured' : 'degraded',
    globalShortcuts: v.globalShortcuts === true,
    loopbackHelper: v.loopbackHelper === true,
    overlayAboveFullScreen: v.overlayAboveFullScreen === true,
    translucentWindows: v.translucentWindows === true,
  };
}

export interface CapabilityReader {
  /** The capabilities, asked of the shell on first use only. */
  get(): Promise<PlatformCapabilities>;
  /** The answer once it has arrived, else undefined. */
  known(): PlatformCapabilities | undefined;
}

export function createCapabilityReader(transport: ShellTransport): CapabilityReader {
  let answer: PlatformCapabilities | undefined;
  let asking: Promise<PlatformCapabilities> | undefined;
  return {
    get() {
      asking ??= transport
        .call<unknown>('get_platform_capabilities', {}, null)
        .then((value) => (answer = parseCapabilities(value)));
      return asking;
    },
    known: () => answer,
  };
}

/** A reader with a fixed answer (tests, pages outside the shell). */
export function fixedCapabilities(capabilities: PlatformCapabilities): CapabilityReader {
  return { get: async () => capabilities, known: () => capabilities };
}
