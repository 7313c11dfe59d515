/**
 * Wrappers of the shell's native commands and of the operations on the calling window. None
 * rejects: a failure answers the neutral value (false, null, 1 or the clamped input).
 */
import type { CapabilityReader } from './platformCapabilities';
import { SHELL_EVENTS } from './shellContract';
import { attempt, type ShellResult, type ShellTransport } from './shellTransport';
import {
  clampGlassStrength,
  clampOpacity,
  isFiniteNumber,
  WINDOW_PRESETS,
  type WindowPreset,
} from './windowGeometry';

export type ResizeEdge = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

/** Raw bytes per part of a saved file: as base64 well inside the bridge's message limit. */
export const DOWNLOAD_PART_BYTES = 3 * 1024 * 1024;

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/** Before the shell has told the platform: what the browser identification suggests. */
function guessMacFromBrowser(): boolean {
  if (typeof navigator === 'undefined') return false;
  return /Mac|iPhone|iPad/.test(`${navigator.platform ?? ''} ${navigator.userAgent ?? ''}`);
}

export function createNativeCommands(shell: ShellTransport, capabilities: CapabilityReader) {
  const isMaximized = async () => (await shell.call('window.is_maximized', {}, false)) === true;

  return {
    isDesktop: () => shell.present(),

    /** "On macOS" for display texts: the shell's answer once known. */
    isMacPlatform(): boolean {
      const known = capabilities.known();
      return known ? known.platform === 'macos' : guessMacFromBrowser();
    },

    async platformCapabilities() {
      return capabilities.get();
    },

    /** The shell's answer once `platformCapabilities` has had it; undefined before. */
    knownPlatformCapabilities: () => capabilities.known(),

    async isScreenshotCaptureSupported(): Promise<boolean> {
      return shell.present() && (await capabilities.get()).screenshotCapture;
    },

    async setStealthMode(on: boolean): Promise<void> {
      await attempt(shell, 'set_stealth_mode', { enabled: on });
    },

    async setOverlayGlass(theme: 'dark' | 'light', strength: number): Promise<void> {
      await attempt(shell, 'set_overlay_glass', { theme, opacity: clampGlassStrength(strength) });
    },

    async setAlwaysOnTop(on: boolean): Promise<void> {
      await attempt(shell, 'window.set_always_on_top', { value: on });
      await attempt(shell, 'set_overlay_topmost', { enabled: on });
    },

    async isCaptureProtectionDegraded(): Promise<boolean> {
      return (await shell.call('capture_protection_degraded', {}, false)) === true;
    },

    async setMacDockVisible(visible: boolean): Promise<void> {
      await attempt(shell, 'set_macos_dock_visible', { visible });
    },

    /** A screenshot data URL, or null where capture is not offered or fails. */
    async captureScreenshot(): Promise<string | null> {
      if (!shell.present() || !(await capabilities.get()).screenshotCapture) return null;
      const result = await shell.request('capture_screenshot');
      if (!result.ok) {
        console.error('Screenshot capture unavailable:', result.error);
        return null;
      }
      return typeof result.value === 'string' ? result.value : null;
    },

    /** The deep-link service's current links (those the application was launched with). */
    async currentDeepLinks(): Promise<ShellResult<string[]>> {
      const result = await shell.request('deep_link.get_current');
      if (!result.ok) return result;
      const value: unknown = result.value;
      const list = Array.isArray(value) ? value : [value];
      return { ok: true, value: list.filter((url): url is string => typeof url === 'string') };
    },

    /** The first URL of each delivery of the deep-link service; nothing when listening fails. */
    onDeepLinkOpened(handler: (url: string) => void) {
      return shell.listen(SHELL_EVENTS.deepLink, (payload) => {
        const first: unknown = Array.isArray(payload) ? payload[0] : payload;
        if (typeof first === 'string') handler(first);
      });
    },

    /** Brings the calling window back: shown (restored when minimized) and focused. */
    async showAndFocusWindow(): Promise<void> {
      await attempt(shell, 'window.show');
      await attempt(shell, 'window.set_focus');
    },

    async openExternal(url: string): Promise<void> {
      await attempt(shell, 'opener.open_url', { url });
    },

    async getOpacity(): Promise<number> {
      const value = await shell.call<unknown>('window.opacity', {}, 1);
      return isFiniteNumber(value) ? value : 1;
    },

    /** The shell offers no opacity operation: the clamped value is answered, nothing changes. */
    async setOpacity(value: number): Promise<number> {
      return clampOpacity(value);
    },

    async minimize(): Promise<void> {
      await attempt(shell, 'window.minimize');
    },

    async close(): Promise<void> {
      await attempt(shell, 'window.close');
    },

    isMaximized,

    /** Unmaximizes a maximized window (answering false), else maximizes it (answering true). */
    async maximizeToggle(): Promise<boolean> {
      if (await isMaximized()) {
        await attempt(shell, 'window.unmaximize');
        return false;
      }
      await attempt(shell, 'window.maximize');
      return true;
    },

    /** Calls `callback` with whether the window is maximized on each of its resizes. */
    onMaximizeChange(callback: (maximized: boolean) => void): () => void {
      return shell.subscribe(SHELL_EVENTS.resized, () => {
        void isMaximized().then(callback);
      });
    },

    /** Starts a native resize drag of the current window from an edge. */
    async resize(edge: ResizeEdge): Promise<void> {
      await attempt(shell, 'window.start_resize_dragging', { edge });
    },

    /**
     * Saves `bytes` into the user's download folder under `fileName`, which the shell reduces to a
     * safe name and numbers when taken. Answers the saved file's path once it exists.
     */
    async saveDownload(
      fileName: string,
      bytes: Uint8Array,
      partBytes = DOWNLOAD_PART_BYTES,
    ): Promise<ShellResult<string>> {
      if (!shell.present()) return { ok: false, error: 'Saving files needs the desktop app' };
      const begun = await shell.request('download.begin', { fileName });
      if (!begun.ok) return begun;
      const id = begun.value;
      for (let at = 0; at < bytes.length; at += partBytes) {
        const part = bytes.subarray(at, at + partBytes);
        const appended = await shell.request('download.append', { id, data: toBase64(part) });
        if (!appended.ok) {
          await attempt(shell, 'download.cancel', { id });
          return appended;
        }
      }
      const finished = await shell.request('download.finish', { id });
      if (!finished.ok) return finished;
      return typeof finished.value === 'string'
        ? { ok: true, value: finished.value }
        : { ok: false, error: 'The shell did not name the saved file' };
    },

    async setWindowPreset(preset: WindowPreset): Promise<void> {
      const size = WINDOW_PRESETS[preset];
      if (!size) return;
      await attempt(shell, 'window.set_size', { ...size });
      await attempt(shell, 'window.center');
    },
  };
}

export type NativeCommands = ReturnType<typeof createNativeCommands>;
