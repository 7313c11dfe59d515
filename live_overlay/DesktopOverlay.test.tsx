// @vitest-environment jsdom
// The surface mounted as a page outside the shell: every shell operation answers its neutral
// value, so what is checked here is the page itself.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { interviewStore, resetInterviewStore } from '../audio/interviewStore';
import { DesktopOverlay } from './DesktopOverlay';
import { initialLiveSession } from './liveSession';
import { liveSession } from './overlayPage';
import { initialOverlayPreferences, useOverlayStore } from './overlayStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

const text = () => container.textContent ?? '';
const button = (name: string) =>
  [...container.querySelectorAll('button')].find(
    (b) => b.getAttribute('aria-label') === name || b.textContent?.trim() === name,
  );
const press = (code: string, modifiers: Partial<KeyboardEventInit> = {}) =>
  act(() => {
    window.dispatchEvent(
      new KeyboardEvent('keydown', { code, key: code, bubbles: true, ...modifiers }),
    );
  });

beforeEach(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  resetInterviewStore();
  liveSession.setState(initialLiveSession());
  useOverlayStore.setState(initialOverlayPreferences());
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root.render(<DesktopOverlay />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

describe('the overlay page', () => {
  it('starts empty, titled for the interview, and makes the page transparent until it goes away', async () => {
    expect(text()).toContain('Live interview');
    expect(text()).toContain('Waiting for speech');
    expect(text()).toContain('No questions yet');
    expect(text()).toContain('Listening for the next question');
    expect(document.getElementById('velmo-overlay-production')).not.toBeNull();
    await act(async () => root.unmount());
    expect(document.getElementById('velmo-overlay-production')).toBeNull();
    root = createRoot(container);
  });

  it('draws a solid plate where the desktop is not known to show transparency, and says why in Controls', async () => {
    const overlayRoot = container.querySelector('[data-overlay-root]')!;
    expect(overlayRoot.classList.contains('lo-opaque')).toBe(true);
    await act(async () => button('Controls (Ctrl+,)')!.click());
    const slider = container.querySelector<HTMLInputElement>(
      'input[aria-label="Background strength"]',
    )!;
    expect(slider.disabled).toBe(true);
    expect(text()).toContain('This desktop shows no transparency');
  });

  it('shows transcript rows newest first, each a button that names its line', async () => {
    await act(async () => {
      interviewStore.getState().updateConfig({ company: 'Acme', jobRole: 'Engineer' });
      interviewStore.getState().addTranscriptEntry({
        speaker: 'interviewer',
        text: 'Tell me about a hard bug.',
        timestamp: Date.now() - 10_000,
        isQuestion: false,
        confidence: 1,
        keywords: [],
      });
      interviewStore.getState().setInterimTranscript('user', 'Sure, so');
    });
    const rows = [...container.querySelectorAll('button[aria-label^="Answer this line: "]')];
    expect(rows.map((r) => r.getAttribute('aria-label'))).toEqual([
      'Answer this line: Sure, so',
      'Answer this line: Tell me about a hard bug.',
    ]);
    expect(rows[0]!.textContent).toContain('You · live');
    expect(text()).toContain('Acme · Engineer');
  });

  it('says plainly when no audio is captured, and why, in the transcript’s column', async () => {
    await act(async () =>
      interviewStore.getState().setConnectionStatus({
        microphone: 'error',
        microphoneError:
          'Microphone access is not allowed. Allow it in Settings, then go live again.',
      }),
    );
    expect(container.querySelector('.lo-status-text')?.textContent).toBe('No audio');
    const transcript = container.querySelector('section[aria-label=Transcript]')!;
    expect(transcript.querySelector('[data-testid=overlay-no-audio]')?.textContent).toBe(
      'No audio is being capturedMicrophone access is not allowed. Allow it in Settings, then go live again.',
    );
    // Nothing in that column still claims to be live or waiting for speech.
    expect(transcript.textContent).not.toMatch(/Live|Waiting for speech/);
  });

  it('counts down while capture waits to reconnect, and is live again once a socket stands', async () => {
    const status = () => container.querySelector('.lo-status-text')?.textContent;
    vi.useFakeTimers();
    try {
      await act(async () =>
        interviewStore.getState().setConnectionStatus({ reconnectAt: Date.now() + 3400 }),
      );
      expect(status()).toBe('Reconnecting 4s');
      await act(async () => vi.advanceTimersByTime(2000));
      expect(status()).toBe('Reconnecting 2s');
    } finally {
      vi.useRealTimers();
    }
    await act(async () =>
      interviewStore.getState().setConnectionStatus({ reconnectAt: undefined }),
    );
    expect(status()).toBe('Live');
  });

  it('opens the end dialog with ⌘⇧Q; a failed save shows its reason and keeps the session; Escape closes it', async () => {
    await press('KeyQ', { ctrlKey: true, shiftKey: true });
    expect(text()).toContain('End this session?');
    await act(async () => {
      button('Save & end')!.click();
    });
    await vi.waitFor(() => expect(text()).toContain('Couldn’t save: Not authenticated'));
    expect(liveSession.getState()).toMatchObject({ endDialogOpen: true, saving: false });
    await press('Escape');
    expect(text()).not.toContain('End this session?');
  });

  it('Controls lists the keys and changes theme, strength and text size', async () => {
    await press('Comma', { ctrlKey: true });
    expect(container.querySelector('[role=dialog][aria-label=Controls]')).not.toBeNull();
    expect(text()).toContain('Answer the current question');
    await act(async () => button('Light')!.click());
    expect(useOverlayStore.getState().theme).toBe('light');
    await act(async () => button('Larger text (Ctrl+])')!.click());
    expect(liveSession.getState().textSize).toBe(14);
    await act(async () => button('Close controls (Esc)')!.click());
    expect(container.querySelector('[aria-label=Controls][role=dialog]')).toBeNull();
  });

  it('the minimized size shows the slim bar; Expand returns to the last larger size', async () => {
    await press('Digit3', { ctrlKey: true, altKey: true });
    expect(useOverlayStore.getState().mode).toBe('stealth');
    expect(text()).toContain('Listening for the next question…');
    await act(async () => button('Expand')!.click());
    expect(useOverlayStore.getState().mode).toBe('full');
  });

  it('mirrors settled records into the interview store, and a reload of the same window restores them', async () => {
    const record = {
      id: 'r1',
      question: 'Why this team?',
      answer: 'Because of the product.',
      screenshots: [],
      timestamp: '2026-12-15T10:00:00.000Z',
    };
    await act(async () => liveSession.setState({ qaHistory: [record] }));
    expect(interviewStore.getState().session.qaRecords).toEqual([record]);

    // The page reloads: its stores start empty, the persisted interview store keeps the records.
    await act(async () => root.unmount());
    liveSession.setState(initialLiveSession());
    root = createRoot(container);
    await act(async () => root.render(<DesktopOverlay />));
    expect(liveSession.getState().qaHistory).toEqual([record]);
    expect(text()).toContain('Why this team?');

    // A new overlay window (no mark in its session storage) does not take an old session's records.
    await act(async () => root.unmount());
    sessionStorage.clear();
    liveSession.setState(initialLiveSession());
    root = createRoot(container);
    await act(async () => root.render(<DesktopOverlay />));
    expect(liveSession.getState().qaHistory).toEqual([]);
    expect(interviewStore.getState().session.qaRecords).toEqual([]);
  });

  it("draws the account's notice and grounding line inside its surface, which covers the window", async () => {
    await act(async () =>
      root.render(
        <DesktopOverlay
          account={{
            notice: <p data-testid="notice">Your session has ended.</p>,
            grounding: <span data-testid="grounding">Résumé: CV</span>,
          }}
        />,
      ),
    );
    const surface = container.querySelector('[data-overlay-root]')!;
    expect(surface.querySelector('.lo-banners [data-testid=notice]')).not.toBeNull();
    expect(surface.querySelector('.lo-header [data-testid=grounding]')).not.toBeNull();
  });

  it('a second of elapsed time changes only the time and the live dots', async () => {
    const time = () => container.querySelector('.lo-status-time')?.textContent;
    const dimDots = () => container.querySelectorAll('.lo-dot-live.lo-dot-dim').length;
    const liveDots = container.querySelectorAll('.lo-dot-live').length;
    expect(liveDots).toBe(2); // the status pill's and the transcript's
    expect([time(), dimDots()]).toEqual(['00:00', 0]);

    // The start-up's own answers (shortcuts, capabilities) land first.
    await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
    const changed: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) {
        const element = r.target instanceof Element ? r.target : r.target.parentElement;
        changed.push(`${r.type} ${r.attributeName} ${element?.className ?? ''}`);
      }
    });
    observer.observe(container, {
      subtree: true,
      attributes: true,
      childList: true,
      characterData: true,
    });
    await act(async () => liveSession.setState({ elapsedSeconds: 61 }));
    await act(async () => undefined);
    observer.disconnect();

    expect([time(), dimDots()]).toEqual(['01:01', liveDots]);
    expect(new Set(changed)).toEqual(
      new Set([
        'characterData null lo-status-time',
        'attributes class lo-dot lo-dot-live lo-dot-dim',
      ]),
    );
  });

  it('keeps the drawn answer in place when it settles into its record', async () => {
    const question = 'How would you design a rate limiter?';
    const answer =
      'Use a **token bucket** per client.\n\n- refill at a fixed rate\n- reject when empty';
    await act(async () => {
      liveSession.setState({
        answering: true,
        settledTurns: [],
        pending: { id: 'q1', question, screenshots: [] },
      });
      interviewStore.getState().setCurrentSuggestion(answer);
    });
    // Whatever draws answers on this page: the element in the answer's place.
    const drawn = () =>
      container.querySelector(
        '.lo-answer-scroll > :not(hr, .lo-turn-question, .lo-placeholders, .lo-empty)',
      );
    const streaming = drawn();
    expect(streaming?.textContent).toContain('token bucket');

    await act(async () => {
      liveSession.setState({
        answering: false,
        pending: null,
        settledTurns: [{ id: 'q1', question, answer }],
      });
      interviewStore.getState().setCurrentSuggestion('');
    });
    expect(container.querySelector('.lo-turn-question')?.textContent).toBe(question);
    // The very element drawn while streaming, not a second drawing of the same text.
    expect(drawn()).toBe(streaming);
  });
});
