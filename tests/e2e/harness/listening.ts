// The live overlay as a listener: a private sound server with a virtual microphone and an
// "Interviewer" output, the application started on it, and its overlay page reached with a
// signed-in user. Shared by the listening tests and the listening benchmark.
//
// The page signs in with a real session from the local services, stored as the backend client
// keeps it. Before its scripts run, the overlay page is also handed the user's token for the relay
// socket's ["bearer", token] subprotocols and the token request's Authorization header, and it
// keeps its live flow records and warnings where the test can read them.
import { App, openWithStoredSession, waitFor } from './app';
import type { CdpPage } from './cdp';
import type { Display } from './display';
import { PrivatePulse } from './pulse';
import { goLive } from './workspace';
import { windowsNamed } from './x11';

export const MIC_FEED = 'MicFeed';
export const INTERVIEWER = 'Interviewer';

export interface FlowRecord {
  phase: string;
  wallTs: number;
  reason?: string;
  delayMs?: number;
  speaker?: string;
  transport?: string;
}

export interface TranscriptPiece {
  speaker: 'user' | 'interviewer';
  text: string;
}

/** A sound server with the microphone's feed, the virtual microphone and the other party's output. */
export async function startSoundDevices(): Promise<{ pulse: PrivatePulse; micModule: string }> {
  const pulse = await PrivatePulse.start();
  pulse.nullSink(INTERVIEWER);
  pulse.nullSink(MIC_FEED);
  const micModule = plugMicrophone(pulse);
  pulse.pactl('set-default-sink', INTERVIEWER);
  return { pulse, micModule };
}

/** The virtual microphone (what is played to the feed), made the default input. */
export function plugMicrophone(pulse: PrivatePulse): string {
  const module = pulse.remapSource(MIC_FEED, 'virtual_mic', 'Headset-Microphone');
  pulse.pactl('set-default-source', 'virtual_mic');
  return module;
}

function pageSetUp(token: string): string {
  return `(() => {
    const token = ${JSON.stringify(token)};
    const NativeSocket = window.WebSocket;
    window.WebSocket = class extends NativeSocket {
      constructor(url, protocols) {
        const relay = protocols === undefined && String(url).includes('/api/deepgram/ws');
        super(url, relay ? ['bearer', token] : protocols);
      }
    };
    const nativeFetch = window.fetch.bind(window);
    window.fetch = (input, init = {}) => {
      if (!String(input).includes('/api/deepgram/token')) return nativeFetch(input, init);
      const headers = new Headers(init.headers);
      headers.set('Authorization', 'Bearer ' + token);
      return nativeFetch(input, { ...init, headers });
    };
    localStorage.setItem('quilloryLiveFlow', '1');
    window.__flow = [];
    window.__warnings = [];
    const info = console.info.bind(console);
    console.info = (...args) => {
      if (args[0] === '[quillory-live-flow]') window.__flow.push({ ...args[2], phase: args[1] });
      info(...args);
    };
    const warn = console.warn.bind(console);
    console.warn = (...args) => {
      window.__warnings.push(args.map(String).join(' '));
      warn(...args);
    };
  })();`;
}

export class ListeningOverlay {
  private injected: string | null = null;

  private constructor(readonly page: CdpPage) {}

  /** Signs in with `session` and opens the live overlay from the workspace (listening starts with it). */
  static async open(
    app: App,
    main: CdpPage,
    display: Display,
    session: object,
  ): Promise<ListeningOverlay> {
    await openWithStoredSession(main, session);
    await goLive(main, app);
    await waitFor(
      'the main window to step aside',
      () => windowsNamed(display.name, 'Quillory').length === 0,
    );
    const overlay = new ListeningOverlay(await app.page('/desktop?overlay=overlay'));
    await overlay.page.send('Page.enable');
    return overlay;
  }

  /** Gives the page the signed-in user's token and loads it again. */
  async signIn(token: string): Promise<void> {
    if (this.injected) {
      await this.page.send('Page.removeScriptToEvaluateOnNewDocument', {
        identifier: this.injected,
      });
    }
    const added = (await this.page.send('Page.addScriptToEvaluateOnNewDocument', {
      source: pageSetUp(token),
    })) as { identifier: string };
    this.injected = added.identifier;
    await this.reload();
  }

  /** Loads the page again (its window, and so its session storage, stays). */
  async reload(): Promise<void> {
    await this.page.send('Page.reload', { ignoreCache: false });
    await waitFor('the reloaded overlay', () =>
      this.page.eval<boolean>(
        `Array.isArray(window.__flow) && !!document.querySelector('[data-live-overlay]')`,
      ),
    );
  }

  /** The live flow records since the page was loaded. */
  flow(): Promise<FlowRecord[]> {
    return this.page.eval<FlowRecord[]>('window.__flow');
  }

  warnings(): Promise<string[]> {
    return this.page.eval<string[]>('window.__warnings');
  }

  /** The transcript as the overlay's interview store keeps it. */
  async transcript(): Promise<TranscriptPiece[]> {
    const stored = await this.page.eval<string | null>(
      `localStorage.getItem('velmo-interview-session')`,
    );
    const entries = stored
      ? (JSON.parse(stored).state.session.transcript as TranscriptPiece[])
      : [];
    return entries.map(({ speaker, text }) => ({ speaker, text }));
  }
}
