/**
 * The live overlay's global chords: registered with the shell's global shortcut service while
 * the overlay runs, each press turned into an overlay command on the page's bus. Also the
 * display form of each chord and the test for the same chords pressed inside the overlay.
 */
import {
  isDesktop,
  isMacPlatform,
  registerGlobalShortcut,
  setGlobalShortcutStopper,
  unregisterAllGlobalShortcuts,
  unregisterGlobalShortcuts,
} from './desktopBridge';
import {
  CATEGORY_SHORTCUT_CHORDS,
  dispatchLiveOverlayCommand,
  LIVE_OVERLAY_GLOBAL_SHORTCUTS,
  LIVE_OVERLAY_HISTORY_GLOBAL_SHORTCUTS,
  LIVE_OVERLAY_SCROLL_GLOBAL_SHORTCUTS,
  type AnswerCategory,
  type FallbackChordName,
  type GlobalChord,
  type GlobalChordName,
} from './overlayCommands';

export interface LiveOverlayShortcutRegistration {
  active: boolean;
  registered: string[];
  failed: string[];
  scrollAnswerUp?: string;
  scrollAnswerDown?: string;
  historyPrev?: string;
  historyNext?: string;
}

const inactive = (): LiveOverlayShortcutRegistration => ({
  active: false,
  registered: [],
  failed: [],
});

let registration: LiveOverlayShortcutRegistration = inactive();
let starting: Promise<LiveOverlayShortcutRegistration> | undefined;

export function getLiveOverlayGlobalShortcutRegistration(): LiveOverlayShortcutRegistration {
  return {
    ...registration,
    registered: [...registration.registered],
    failed: [...registration.failed],
  };
}

/** Registers one chord whose presses dispatch `entry`'s command; releases are ignored. */
async function registerChord(chord: string, entry: GlobalChord): Promise<boolean> {
  const outcome = await registerGlobalShortcut(chord, (event) => {
    if (event.state === 'Pressed') dispatchLiveOverlayCommand(entry.command, 'global-shortcut');
  });
  if (!outcome.ok) console.warn(`Global shortcut unavailable (${chord}):`, outcome.error);
  return outcome.ok;
}

async function registerAll(): Promise<LiveOverlayShortcutRegistration> {
  const record = inactive();
  const single: readonly GlobalChord[] = [
    ...LIVE_OVERLAY_GLOBAL_SHORTCUTS,
    ...CATEGORY_SHORTCUT_CHORDS,
  ];
  for (const entry of single) {
    const chord = entry.chords[0]!;
    ((await registerChord(chord, entry)) ? record.registered : record.failed).push(chord);
  }
  const withFallbacks = [
    ...LIVE_OVERLAY_SCROLL_GLOBAL_SHORTCUTS,
    ...LIVE_OVERLAY_HISTORY_GLOBAL_SHORTCUTS,
  ];
  for (const entry of withFallbacks) {
    let taken: string | undefined;
    for (const chord of entry.chords) {
      if (await registerChord(chord, entry)) {
        taken = chord;
        break;
      }
    }
    if (taken) {
      record.registered.push(taken);
      record[entry.name] = taken;
    } else {
      record.failed.push(entry.chords[0]);
    }
  }
  record.active = record.registered.length > 0;
  return record;
}

/**
 * Registers the overlay's chords once; a second call while they are registered, or while the
 * first call is still registering, answers the same record. Never rejects.
 */
export async function startLiveOverlayGlobalShortcuts(): Promise<LiveOverlayShortcutRegistration> {
  if (!isDesktop()) {
    registration = inactive();
    return getLiveOverlayGlobalShortcutRegistration();
  }
  if (registration.active) return getLiveOverlayGlobalShortcutRegistration();
  starting ??= registerAll()
    .then((record) => {
      registration = record;
      return record;
    })
    .finally(() => {
      starting = undefined;
    });
  await starting;
  return getLiveOverlayGlobalShortcutRegistration();
}

/** Unregisters what this page registered. A stop during a start waits for the start to end. */
export async function stopLiveOverlayGlobalShortcuts(): Promise<void> {
  if (starting) await starting.catch(() => undefined);
  if (!isDesktop()) {
    registration = inactive();
    return;
  }
  const chords = registration.registered;
  registration = inactive();
  if (chords.length === 0) return;
  const outcome = await unregisterGlobalShortcuts(chords);
  if (!outcome.ok) {
    console.warn('Live overlay global shortcuts failed to unregister:', outcome.error);
    await unregisterAllGlobalShortcuts();
  }
}

setGlobalShortcutStopper(stopLiveOverlayGlobalShortcuts);

const FALLBACK_TEXTS: Record<
  FallbackChordName,
  { letterKey: string; letter: string; arrow: string }
> = {
  scrollAnswerUp: { letterKey: 'KeyU', letter: 'U', arrow: '↑' },
  scrollAnswerDown: { letterKey: 'KeyI', letter: 'I', arrow: '↓' },
  historyPrev: { letterKey: 'KeyH', letter: 'H', arrow: '←' },
  historyNext: { letterKey: 'KeyL', letter: 'L', arrow: '→' },
};

const PLAIN_TEXTS: Record<string, string> = {
  answer: 'A',
  screenshot: 'S',
  pointerPassthrough: 'P',
};

/** The display text of a chord: "⌘⌥A" on macOS, "Ctrl+Alt+A" elsewhere. */
export function formatLiveOverlayGlobalShortcut(
  name: Exclude<GlobalChordName, AnswerCategory>,
): string {
  const mac = isMacPlatform();
  if (name in FALLBACK_TEXTS) {
    const text = FALLBACK_TEXTS[name as FallbackChordName];
    const chord = registration[name as FallbackChordName];
    const key = chord?.includes(text.letterKey) ? text.letter : text.arrow;
    // The Command modifier is the Super (logo) key off macOS.
    return mac ? `⌃⌥⌘${key}` : `Ctrl+Alt+Super+${key}`;
  }
  const key = PLAIN_TEXTS[name] ?? '';
  return mac ? `⌘⌥${key}` : `Ctrl+Alt+${key}`;
}

/** The modifier part of a key event as the overlay reads it. */
export interface OverlayKeyEvent {
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey?: boolean;
  code?: string;
}

/** ⌥ held and, on macOS, ⌘ without Ctrl; elsewhere Ctrl without ⌘. */
export function isLiveOverlayCmdAltChord(event: OverlayKeyEvent): boolean {
  if (!event.altKey) return false;
  return isMacPlatform() ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}

/** The answer category of ⌘⌥4 / ⌘⌥5 (or Ctrl+Alt elsewhere) pressed inside the overlay. */
export function categoryFromOverlayKeydown(event: OverlayKeyEvent): AnswerCategory | undefined {
  if (event.shiftKey || !isLiveOverlayCmdAltChord(event)) return undefined;
  if (event.code === 'Digit4' || event.code === 'Numpad4') return 'system-design';
  if (event.code === 'Digit5' || event.code === 'Numpad5') return 'behavioral';
  return undefined;
}

export function formatCategoryShortcut(category: AnswerCategory): string {
  const digit = category === 'system-design' ? '4' : '5';
  return isMacPlatform() ? `⌘⌥${digit}` : `Ctrl+Alt+${digit}`;
}
