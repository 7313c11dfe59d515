/**
 * An in-memory stand-in for the native shell's bridge, for unit tests of the window controller:
 * windows by label with logical bounds, the calling window taken from the page's bridge, events
 * between windows, the access list's refusals, and a global shortcut service with chords that
 * other applications hold, and the platform's capabilities when the shell offers them. Every
 * call is recorded with the window that made it.
 */
import type { EventHandler, QuilloryBridge } from '../shellTransport';

export interface FakeWindow {
  label: string;
  url: string;
  x: number;
  y: number;
  width: number;
  height: number;
  visible: boolean;
  maximized: boolean;
  flags: Record<string, unknown>;
  /** Number of `window.list` answers the window still appears in after it was asked to close. */
  closingFor?: number;
}

export interface Call {
  from: string;
  name: string;
  args: Record<string, unknown>;
}

const REFUSED = new Set([
  'window.set_visible_on_all_workspaces',
  'window.set_content_protected',
  'window.set_title',
]);

const NATIVE = new Set([
  'set_stealth_mode',
  'set_overlay_glass',
  'set_overlay_topmost',
  'prepare_overlay_window',
]);

export const FAKE_SCREENSHOT = 'data:image/jpeg;base64,/9j/fake';

export class FakeShell {
  readonly windows = new Map<string, FakeWindow>();
  readonly calls: Call[] = [];
  readonly events: { to: string; event: string; payload: unknown }[] = [];
  monitor = { scale: 1, x: 0, y: 25, width: 1440, height: 875 };
  /** How a window creation goes: reported, silent, or silent and without a window. */
  createNotice: 'created' | 'none' | 'lost' = 'created';
  /** How many `window.list` answers a closed window keeps appearing in. */
  closeLag = 0;
  /** Operation names that fail whatever they are given. */
  readonly failing = new Set<string>();
  /** Chords other applications hold. */
  readonly takenChords = new Set<string>();
  readonly chords = new Map<string, string>();
  /** The answer of `get_platform_capabilities`; undefined: the shell lacks the command. */
  capabilities: unknown = undefined;
  /** Whether the application has its Dock (or taskbar) presence. */
  dockVisible = true;
  private readonly listeners = new Map<
    string,
    Map<number, { event: string; handler: EventHandler }>
  >();
  private nextListener = 1;

  constructor(labels: string[] = ['main']) {
    for (const label of labels) this.addWindow(label);
  }

  addWindow(label: string, bounds: Partial<FakeWindow> = {}): FakeWindow {
    const window: FakeWindow = {
      label,
      url: label === 'main' ? '/desktop' : '/desktop?overlay=overlay',
      x: 0,
      y: 0,
      width: 1120,
      height: 680,
      visible: true,
      maximized: false,
      flags: {},
      ...bounds,
    };
    this.windows.set(label, window);
    return window;
  }

  callsOf(name: string): Call[] {
    return this.calls.filter((c) => c.name === name);
  }

  names(): string[] {
    return this.calls.map((c) => c.name);
  }

  deliver(label: string, event: string, payload: unknown): void {
    this.events.push({ to: label, event, payload });
    for (const entry of this.listeners.get(label)?.values() ?? []) {
      if (entry.event === event) entry.handler({ event, payload });
    }
  }

  listenerCount(label: string, event: string): number {
    return [...(this.listeners.get(label)?.values() ?? [])].filter((l) => l.event === event).length;
  }

  /** The bridge as the page of window `label` sees it. */
  bridgeFor(label: string): QuilloryBridge {
    const invoke = async (name: string, args: Record<string, unknown> = {}) =>
      this.invoke(label, name, args);
    return {
      invoke,
      emit: async (event, payload) => {
        await invoke('event.emit', { event, payload: payload ?? null });
      },
      emitTo: async (to, event, payload) => {
        await invoke('event.emit_to', { label: to, event, payload: payload ?? null });
      },
      listen: async (event, handler) => {
        const id = (await invoke('event.listen', { event })) as number;
        const mine = this.listeners.get(label) ?? new Map();
        this.listeners.set(label, mine);
        mine.set(id, { event, handler });
        return () => {
          mine.delete(id);
        };
      },
    };
  }

  private async invoke(from: string, name: string, args: Record<string, unknown>) {
    await Promise.resolve();
    this.calls.push({ from, name, args });
    if (this.failing.has(name)) throw `${name} failed`;
    if (REFUSED.has(name)) throw `Command ${name} not allowed by ACL`;
    if (NATIVE.has(name)) return null;
    const target = (args.label as string | undefined) ?? from;
    const window = this.windows.get(target);
    const need = () => {
      if (!window) throw `window not found: ${target}`;
      return window;
    };
    const scale = this.monitor.scale;
    switch (name) {
      case 'capture_protection_degraded':
        return true;
      case 'capture_screenshot':
        return FAKE_SCREENSHOT;
      case 'get_platform_capabilities':
        if (this.capabilities === undefined) break;
        return this.capabilities;
      case 'set_macos_dock_visible':
        // Leaving the Dock hides the main window; coming back leaves it as it is.
        this.dockVisible = args.visible === true;
        if (!this.dockVisible && this.windows.has('main'))
          this.windows.get('main')!.visible = false;
        return null;
      case 'event.listen':
        return this.nextListener++;
      case 'event.emit':
        for (const label of this.windows.keys())
          this.deliver(label, args.event as string, args.payload);
        return null;
      case 'event.emit_to':
        this.deliver(args.label as string, args.event as string, args.payload);
        return null;
      case 'window.list':
        for (const w of [...this.windows.values()]) {
          if (w.closingFor !== undefined && w.closingFor-- <= 0) this.windows.delete(w.label);
        }
        return [...this.windows.keys()];
      case 'window.create': {
        const options = args.options as Record<string, unknown> & { label: string };
        const exists = this.windows.has(options.label);
        if (!exists && this.createNotice !== 'lost') {
          this.addWindow(options.label, {
            url: options.url as string,
            x: options.x as number,
            y: options.y as number,
            width: options.width as number,
            height: options.height as number,
            visible: options.visible as boolean,
            flags: { ...options },
          });
        }
        if (this.createNotice === 'created' || exists) {
          setTimeout(() =>
            this.deliver(
              from,
              exists ? 'quillory://error' : 'quillory://created',
              exists
                ? {
                    label: options.label,
                    error: `a window with label \`${options.label}\` already exists`,
                  }
                : { label: options.label },
            ),
          );
        }
        return null;
      }
      case 'window.close':
        // Closing completes after the call answers; until then the window is still listed.
        need().closingFor ??= this.closeLag;
        if (this.closeLag === 0) this.windows.delete(target);
        return null;
      case 'window.show':
        need().visible = true;
        return null;
      case 'window.hide':
        need().visible = false;
        return null;
      case 'window.set_size':
        Object.assign(need(), { width: args.width, height: args.height });
        return null;
      case 'window.set_position':
        Object.assign(need(), { x: args.x, y: args.y });
        return null;
      case 'window.outer_size':
        return { width: need().width * scale, height: need().height * scale };
      case 'window.outer_position':
        return { x: need().x * scale, y: need().y * scale };
      case 'window.scale_factor':
        need();
        return scale;
      case 'window.is_maximized':
        return need().maximized;
      case 'window.maximize':
        need().maximized = true;
        return null;
      case 'window.unmaximize':
        need().maximized = false;
        return null;
      case 'window.current_monitor': {
        need();
        const m = this.monitor;
        return {
          name: 'fake',
          scaleFactor: m.scale,
          position: { x: 0, y: 0 },
          size: { width: m.width * m.scale, height: (m.height + m.y) * m.scale },
          workArea: {
            position: { x: m.x * m.scale, y: m.y * m.scale },
            size: { width: m.width * m.scale, height: m.height * m.scale },
          },
        };
      }
      case 'window.set_min_size':
      case 'window.set_resizable':
      case 'window.set_always_on_top':
      case 'window.set_skip_taskbar':
      case 'window.set_shadow':
      case 'window.set_background_color':
      case 'window.set_ignore_cursor_events':
      case 'window.set_focus':
      case 'window.center':
      case 'window.minimize':
      case 'window.start_resize_dragging':
        need().flags[name] = args.value ?? args.color ?? args.edge ?? args;
        return null;
      case 'global_shortcut.register': {
        const failed: { shortcut: string; error: string }[] = [];
        for (const chord of args.shortcuts as string[]) {
          if (this.takenChords.has(chord) || this.chords.has(chord)) {
            failed.push({ shortcut: chord, error: `${chord} is already registered` });
          } else {
            this.chords.set(chord, from);
          }
        }
        return { failed };
      }
      case 'global_shortcut.unregister':
        for (const chord of args.shortcuts as string[]) this.chords.delete(chord);
        return null;
      case 'global_shortcut.unregister_all':
        this.chords.clear();
        return null;
    }
    throw `Command ${name} not found`;
  }

  /** Presses (and releases) a registered chord: the window that registered it hears both. */
  press(chord: string, state: 'Pressed' | 'Released' = 'Pressed'): void {
    const owner = this.chords.get(chord);
    if (owner) this.deliver(owner, 'quillory://global-shortcut', { shortcut: chord, state });
  }
}
