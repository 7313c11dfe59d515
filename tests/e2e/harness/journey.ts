// A whole live session driven from outside the application, as a user at the keyboard drives it:
// the session is started from the workspace, then only key chords sent with xdotool act on the
// overlay, while speech played into a private PulseAudio stands for both speakers. The overlay's
// requests are recorded through the page's network events; what was saved is read back from the
// backend with the user's own token.
import { App, waitFor } from './app';
import type { CdpPage } from './cdp';
import type { Display } from './display';
import type { LocalServices } from './services';
import { windowsNamed, x } from './x11';
import { goLive, type GoLiveOptions } from './workspace';

export const OVERLAY_TITLE = 'Quillory Live Overlay';

/** The chords a user presses during a session (Control stands for Command on macOS). */
export const CHORDS = {
  answer: 'ctrl+alt+a',
  screenshot: 'ctrl+alt+s',
  pin: 'ctrl+shift+p',
  pause: 'ctrl+shift+l',
  end: 'ctrl+shift+q',
} as const;

export interface SentRequest {
  url: string;
  method: string;
  body: Record<string, unknown> | null;
  /** Wall time the page sent it, ms. */
  at: number;
}

export interface SavedQna {
  question: string;
  answer: string;
  screenshots: string[];
  sort_order: number;
}

export interface SavedSession {
  id: string;
  company: string;
  duration: number;
  ai_responses_count?: number;
  transcript?: { id: string; role: string; text: string }[];
  resume_text?: string | null;
  session_qna: SavedQna[];
  [column: string]: unknown;
}

/** Starts a live session from the workspace: the go-live composer with an instant session. */
export async function startLiveSession(
  main: CdpPage,
  app: App,
  options: GoLiveOptions = {},
): Promise<void> {
  await goLive(main, app, options);
}

/**
 * The main window's History, as far as the journey needs it: the screen it shows and the card of
 * one session, or null while that session is not listed.
 */
export async function historyLine(
  main: CdpPage,
  sessionId: string,
): Promise<{ screen: string; line: string } | null> {
  return main.eval<{ screen: string; line: string } | null>(`(() => {
    const screen = document.querySelector('[data-testid=workspace-shell]')?.dataset.screen ?? '';
    const card = document.querySelector('[data-testid=history-session-card][data-session-id=${JSON.stringify(sessionId)}]');
    return card ? { screen, line: card.textContent } : null;
  })()`);
}

/** The user's saved sessions, oldest first, each with its question rows in order. */
export async function savedSessions(
  services: LocalServices,
  token: string,
): Promise<SavedSession[]> {
  const query = new URLSearchParams({
    select: '*,session_qna(*)',
    order: 'created_at.asc',
    'session_qna.order': 'sort_order.asc',
  });
  const response = await fetch(`${services.backend}/rest/v1/history_logs?${query}`, {
    headers: { apikey: services.anonKey(), authorization: `Bearer ${token}` },
  });
  if (!response.ok)
    throw new Error(`reading sessions: ${response.status} ${await response.text()}`);
  return (await response.json()) as SavedSession[];
}

export class LiveOverlay {
  readonly sent: SentRequest[] = [];

  private constructor(
    readonly page: CdpPage,
    private readonly display: Display,
  ) {}

  /** The overlay of a session just started, recording its requests from the start. */
  static async attach(app: App, display: Display): Promise<LiveOverlay> {
    const page = await app.page('/desktop?overlay=overlay');
    const overlay = new LiveOverlay(page, display);
    page.on('Network.requestWillBeSent', (params) => {
      const { requestId, request, wallTime } = params as {
        requestId: string;
        wallTime: number;
        request: { url: string; method: string; postData?: string; hasPostData?: boolean };
      };
      const entry: SentRequest = {
        url: request.url,
        method: request.method,
        body: null,
        at: wallTime * 1000,
      };
      overlay.sent.push(entry);
      const parse = (text: string | undefined) => {
        try {
          entry.body = text ? (JSON.parse(text) as Record<string, unknown>) : null;
        } catch {
          entry.body = null;
        }
      };
      if (request.postData !== undefined || !request.hasPostData) parse(request.postData);
      else
        // Large bodies (screenshots) are not carried in the event.
        void page
          .send('Network.getRequestPostData', { requestId })
          .then((r) => parse((r as { postData: string }).postData))
          .catch(() => undefined);
    });
    await page.send('Network.enable', { maxPostDataSize: 64 * 1024 * 1024 });
    await waitFor('the overlay surface', () =>
      page.eval<boolean>(`!!document.querySelector('[data-overlay-root]')`),
    );
    return overlay;
  }

  /** POST requests to an address ending in `path`. */
  posts(path: string): SentRequest[] {
    return this.sent.filter((r) => r.method === 'POST' && new URL(r.url).pathname === path);
  }

  windowId(): string {
    const [id] = windowsNamed(this.display.name, OVERLAY_TITLE);
    if (!id) throw new Error('no overlay window');
    return id;
  }

  /** A chord the shell listens for globally: it reaches the overlay whichever window has focus. */
  press(chord: string): void {
    x(this.display.name, 'xdotool', ['key', chord]);
  }

  /** A key of the overlay's own: the overlay window is given the keyboard focus first. */
  pressInWindow(chord: string): void {
    x(this.display.name, 'xdotool', ['windowfocus', '--sync', this.windowId()]);
    x(this.display.name, 'xdotool', ['key', chord]);
  }

  /** Clicks an enabled button of the overlay with the mouse, as a user does. */
  async clickButton(name: string): Promise<void> {
    const centre = await waitFor(`the button "${name}"`, () =>
      this.page.eval<{ x: number; y: number } | null>(`(() => {
        const button = [...document.querySelectorAll('button')].find(
          (b) => b.textContent.trim() === ${JSON.stringify(name)} && !b.disabled);
        if (!button) return null;
        const r = button.getBoundingClientRect();
        return { x: (r.left + r.width / 2) * devicePixelRatio, y: (r.top + r.height / 2) * devicePixelRatio };
      })()`),
    );
    const info = x(this.display.name, 'xwininfo', ['-id', this.windowId()]);
    const field = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)![1]);
    const at = [
      field('Absolute upper-left X') + Math.round(centre.x),
      field('Absolute upper-left Y') + Math.round(centre.y),
    ];
    x(this.display.name, 'xdotool', ['mousemove', String(at[0]), String(at[1]), 'click', '1']);
  }

  text(selector: string): Promise<string> {
    return this.page.eval<string>(
      `document.querySelector(${JSON.stringify(selector)})?.textContent ?? ''`,
    );
  }

  /** The transcript's lines as the overlay shows them: final lines only. */
  transcriptLines(): Promise<{ label: string; text: string }[]> {
    return this.page
      .eval(`[...document.querySelectorAll('.lo-transcript .lo-row:not(.lo-row-interim)')]
      .map((row) => ({ label: row.querySelector('.lo-row-label').textContent, text: row.querySelector('.lo-row-text').textContent }))`);
  }

  /** The answer panel's text: answers and their questions, without its empty state or placeholders. */
  answerText(): Promise<string> {
    return this.page
      .eval<string>(`[...(document.querySelector('.lo-answer-scroll')?.children ?? [])]
      .filter((el) => !el.matches('.lo-empty, .lo-placeholders'))
      .map((el) => el.textContent).join('\\n').trim()`);
  }

  /** The elapsed time the status area shows, in seconds. */
  async clockSeconds(): Promise<number> {
    const shown = (await this.text('.lo-status-time')).trim();
    return shown.split(':').reduce((total, part) => total * 60 + Number(part), 0);
  }
}
