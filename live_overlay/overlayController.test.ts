import { describe, expect, it, vi } from 'vitest';
import { OVERLAY_ANSWER_CATEGORIES, PlainAnswer } from './PlainAnswer';
import {
  CAPTURE_FAILED,
  createOverlayController,
  type OverlayWindow,
  type ScrollArea,
} from './overlayController';
import { overlaySessionFixture } from './testing';

function setup({ chordRegistered = true, shots = [] as (string | null)[] } = {}) {
  const f = overlaySessionFixture();
  const calls: string[] = [];
  let capture: (value: string | null) => void = () => {};
  const win: OverlayWindow = {
    snapshotAndHide: async () => void calls.push('snapshotAndHide'),
    restoreOverlayBounds: async () => void calls.push('restoreOverlayBounds'),
    setLiveOverlayMode: async (mode) => void calls.push(`setLiveOverlayMode ${mode}`),
    snapOverlay: async (position) => void calls.push(`snapOverlay ${position}`),
    nudgeLiveOverlay: async (dx, dy) => void calls.push(`nudge ${dx} ${dy}`),
    captureScreenshot: () =>
      shots.length > 0
        ? Promise.resolve(shots.shift() ?? null)
        : new Promise((resolve) => (capture = resolve)),
    writeClipboard: async (text) => void calls.push(`copy ${text}`),
  };
  const triggerManualSuggest = vi.fn(async () => {});
  const source = {
    requestAnswer: async () => ({ kind: 'superseded' as const }),
    warmupSession: async () => {},
    clearAllPrefetches: vi.fn(),
    forgetLastPrefetchedQuestion: vi.fn(),
    categories: OVERLAY_ANSWER_CATEGORIES,
    Renderer: PlainAnswer,
  };
  const area: ScrollArea = { clientHeight: 300, scrollHeight: 1000, scrollTop: 0 };
  const end = {
    openEndDialog: vi.fn(),
    closeEndDialog: vi.fn(),
    saveAndEnd: vi.fn(),
    recordsToSave: vi.fn(),
  };
  const controller = createOverlayController({
    session: f.session,
    interview: f.interview,
    overlay: f.overlay,
    window: win,
    requester: () => ({ triggerManualSuggest }),
    end: () => end,
    source: () => source,
    screenshotsSupported: () => true,
    passthroughChordRegistered: () => chordRegistered,
    passthroughChordLabel: () => 'Ctrl+Alt+P',
    currentQuestion: () => '',
    answerArea: () => area,
    monotonicNow: () => f.clock.monotonic,
  });
  return {
    ...f,
    controller,
    calls,
    triggerManualSuggest,
    source,
    area,
    end,
    finishCapture: (v: string | null) => capture(v),
  };
}

describe('sizes', () => {
  it('goes into the bar by remembering the bounds, out by restoring them, between sizes by resizing; centres after a change only', async () => {
    const t = setup();
    await t.controller.changeMode('coding');
    await t.controller.changeMode('coding');
    await t.controller.changeMode('stealth');
    await t.controller.changeMode('full');
    expect(t.calls).toEqual([
      'setLiveOverlayMode coding',
      'snapOverlay center',
      'snapshotAndHide',
      'snapOverlay center',
      'restoreOverlayBounds',
      'snapOverlay center',
    ]);
    expect(t.session.getState().lastNonMinimizedMode).toBe('full');
  });

  it('⌘⇧H cycles full → coding → stealth → full', async () => {
    const t = setup();
    const modes: string[] = [];
    for (let i = 0; i < 3; i++) {
      t.controller.runKeyAction({ kind: 'cycle-size' }, () => {});
      await Promise.resolve();
      modes.push(t.overlay.getState().mode);
    }
    expect(modes).toEqual(['coding', 'stealth', 'full']);
  });
});

describe('click-through', () => {
  it('turns on and off when its chord is registered', () => {
    const t = setup();
    t.session.setState({ controlsOpen: true });
    t.controller.runCommand({ action: 'toggle-pointer-passthrough' });
    expect(t.overlay.getState().noPointerMode).toBe(true);
    expect(t.session.getState().controlsOpen).toBe(false);
    t.controller.runCommand({ action: 'toggle-pointer-passthrough' });
    expect(t.overlay.getState().noPointerMode).toBe(false);
  });

  it('is refused, with the reason, while the chord that turns it off is not registered', () => {
    const t = setup({ chordRegistered: false });
    t.controller.runCommand({ action: 'set-pointer-passthrough', value: true });
    expect(t.overlay.getState().noPointerMode).toBe(false);
    expect(t.session.getState().notice?.text).toContain('Ctrl+Alt+P could not be registered');
  });
});

describe('screenshots', () => {
  it('takes one capture at a time and keeps the last ten', async () => {
    const t = setup();
    t.session.setState({
      screenshots: Array.from({ length: 10 }, (_, i) => `s${i + 1}`),
      selectedHistoryId: 'r',
    });
    const first = t.controller.takeScreenshot();
    void t.controller.takeScreenshot();
    expect(t.session.getState()).toMatchObject({ capturing: true, selectedHistoryId: null });
    t.finishCapture('s11');
    await first;
    const shots = t.session.getState().screenshots;
    expect(shots).toHaveLength(10);
    expect([shots[0], shots[9]]).toEqual(['s2', 's11']);
    expect(t.session.getState().capturing).toBe(false);
  });

  it('a failed capture adds nothing and says so', async () => {
    const t = setup({ shots: [null] });
    await t.controller.takeScreenshot();
    expect(t.session.getState()).toMatchObject({
      screenshots: [],
      capturing: false,
      notice: { text: CAPTURE_FAILED },
    });
  });

  it('removing the second of three leaves the others in order', () => {
    const t = setup();
    t.session.setState({ screenshots: ['a', 'b', 'c'] });
    t.controller.removeScreenshot(1);
    expect(t.session.getState().screenshots).toEqual(['a', 'c']);
  });
});

describe('answer panel actions', () => {
  it('a category button asks once per 900 ms and never while answering', () => {
    const t = setup();
    t.controller.categoryButton('system-design');
    t.clock.monotonic += 500;
    t.controller.categoryButton('system-design');
    t.clock.monotonic += 500;
    t.session.setState({ answering: true });
    t.controller.categoryButton('behavioral');
    t.session.setState({ answering: false });
    t.controller.categoryButton('behavioral');
    expect(t.triggerManualSuggest.mock.calls).toEqual([
      [undefined, 'system-design'],
      [undefined, 'behavioral'],
    ]);
  });

  it('clear in the live view empties the panel and prefetches; in a record view it only returns to live', () => {
    const t = setup();
    t.say('interviewer', 'Q?');
    t.session.setState({
      selectedHistoryId: 'r1',
      settledTurns: [{ id: 't', question: 'q', answer: 'a' }],
    });
    t.controller.clearCurrentQuestion();
    expect(t.session.getState()).toMatchObject({
      selectedHistoryId: null,
      settledTurns: [{ id: 't' }],
    });
    t.interview.getState().setCurrentSuggestion('streaming');
    t.session.setState({
      pending: { id: 'p1', question: 'q', screenshots: [] },
      displayQuestion: 'q',
    });
    t.controller.clearCurrentQuestion();
    expect(t.session.getState()).toMatchObject({
      settledTurns: [],
      displayQuestion: '',
      pending: null,
      transcriptStartIndex: 1,
    });
    expect(t.interview.getState().session.currentSuggestion).toBe('');
    expect(t.source.clearAllPrefetches).toHaveBeenCalled();
    expect(t.source.forgetLastPrefetchedQuestion).toHaveBeenCalled();
  });

  it('pins the display question with the current answer and a copy of the screenshots', () => {
    const t = setup();
    t.session.setState({
      displayQuestion: 'Design a queue',
      settledTurns: [{ id: 't', question: 'Design a queue', answer: ' Use a log ' }],
      screenshots: ['s1'],
    });
    t.controller.onPin();
    t.controller.onPin();
    const pins = t.session.getState().pins;
    expect(pins).toHaveLength(1);
    expect(pins[0]).toMatchObject({
      question: 'Design a queue',
      answer: 'Use a log',
      screenshots: ['s1'],
    });
  });

  it('scrolls by the step within the content, and copies what is shown', async () => {
    const t = setup();
    t.controller.onScrollAnswer('down');
    expect(t.area.scrollTop).toBe(56);
    t.controller.onScrollAnswer('up');
    t.controller.onScrollAnswer('up');
    expect(t.area.scrollTop).toBe(0);
    t.session.setState({ settledTurns: [{ id: 't', question: 'q', answer: 'A' }] });
    await t.controller.copyAnswer();
    expect(t.calls).toContain('copy A');
  });

  it('text size stays within 10 and 20', () => {
    const t = setup();
    for (let i = 0; i < 12; i++) t.controller.runCommand({ action: 'font-up' });
    expect(t.session.getState().textSize).toBe(20);
    for (let i = 0; i < 12; i++) t.controller.runCommand({ action: 'font-down' });
    expect(t.session.getState().textSize).toBe(10);
  });

  it('routes the answer, pause and end commands', () => {
    const t = setup();
    t.controller.runCommand({ action: 'answer' });
    t.controller.runCommand({ action: 'category-answer', category: 'behavioral' });
    t.controller.runCommand({ action: 'toggle-pause' });
    t.controller.runCommand({ action: 'end-session' });
    expect(t.triggerManualSuggest.mock.calls).toEqual([
      [undefined, undefined],
      [undefined, 'behavioral'],
    ]);
    expect(t.overlay.getState().isPaused).toBe(true);
    expect(t.end.openEndDialog).toHaveBeenCalled();
  });
});
