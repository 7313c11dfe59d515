// Heap of the live overlay's session over a 60-minute synthetic interview, on a simulated clock:
// interviewer and user speech every few seconds, interim text, an answer streamed every minute
// through the overlay's answer request (its record mirrored into the persisted interview store as
// the surface does), a screenshot every five minutes, pins, history steps and copies. Prints the
// heap after a forced collection at every ten simulated minutes, and the size of what the
// session keeps by design (records with their screenshots, one byte per character) beside it.
// Run: npx tsx --expose-gc live_overlay/bench/liveOverlaySessionBench.ts
import { createAnswerRequester } from '../answerRequest';
import type { AnswerSource } from '../answerSource';
import { createOverlayController } from '../overlayController';
import { OVERLAY_ANSWER_CATEGORIES, PlainAnswer } from '../PlainAnswer';
import { overlaySessionFixture } from '../testing';

const gc = (globalThis as { gc?: () => void }).gc;
if (!gc) throw new Error('run with --expose-gc');

const MINUTES = Number(process.env.BENCH_MINUTES ?? 60);
const f = overlaySessionFixture();
const answerText = `${'Partition by key range; keep a directory of ranges. '.repeat(30)}`;
const shot = `data:image/jpeg;base64,${'A'.repeat(120_000)}`;

const source: AnswerSource = {
  async requestAnswer() {
    // Streamed in 40 display updates, as the engine writes the store.
    for (let i = 1; i <= 40; i++) {
      f.interview
        .getState()
        .setCurrentSuggestion(answerText.slice(0, (answerText.length * i) / 40));
    }
    return { kind: 'answer', text: answerText };
  },
  warmupSession: async () => {},
  clearAllPrefetches: () => {},
  categories: OVERLAY_ANSWER_CATEGORIES,
  Renderer: PlainAnswer,
};

const area = { clientHeight: 300, scrollHeight: 900, scrollTop: 0 };
const controller = createOverlayController({
  session: f.session,
  interview: f.interview,
  overlay: f.overlay,
  window: {
    snapshotAndHide: async () => {},
    restoreOverlayBounds: async () => {},
    setLiveOverlayMode: async () => {},
    snapOverlay: async () => {},
    nudgeLiveOverlay: async () => {},
    captureScreenshot: async () => shot,
    writeClipboard: async () => {},
  },
  requester: () => requester,
  end: () => ({
    openEndDialog() {},
    closeEndDialog() {},
    saveAndEnd: async () => false,
    recordsToSave: () => [],
  }),
  source: () => source,
  screenshotsSupported: () => true,
  passthroughChordRegistered: () => true,
  passthroughChordLabel: () => 'Ctrl+Alt+P',
  currentQuestion: () => '',
  answerArea: () => area,
  monotonicNow: () => f.clock.monotonic,
});
const requester = createAnswerRequester({
  session: f.session,
  interview: f.interview,
  overlay: f.overlay,
  source: () => source,
  currentQuestion: () => '',
  changeMode: () => {},
  scrollAnswerToTop: () => {},
  monotonicNow: () => f.clock.monotonic,
  now: () => f.clock.now,
  newId: f.newId,
});
// The surface's mirror of settled records into the persisted store.
f.session.subscribe((state, previous) => {
  if (state.qaHistory === previous.qaHistory) return;
  f.interview.setState((s) => ({ session: { ...s.session, qaRecords: state.qaHistory } }));
});

const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);
function heap(): number {
  gc!();
  gc!();
  return process.memoryUsage().heapUsed;
}
// The texts are ASCII, kept by the engine one byte per character.
const kept = () =>
  f.session
    .getState()
    .qaHistory.reduce((n, r) => n + r.answer.length + r.screenshots.join('').length, 0);

console.log('minute  heap MiB  records  kept by design MiB  transcript entries');
const start = heap();
console.log(`     0  ${mib(start).padStart(8)}  ${'0'.padStart(7)}  ${'0.0'.padStart(17)}  0`);
for (let second = 1; second <= MINUTES * 60; second++) {
  f.clock.now += 1000;
  f.clock.monotonic += 1000;
  if (second % 4 === 0) f.say('interviewer', `Question part ${second} about scaling the service?`);
  if (second % 7 === 0) f.say('user', `I would start with measurements at step ${second}`);
  f.interview.getState().setInterimTranscript('interviewer', `interim words ${second % 13}`);
  if (second % 300 === 0) await controller.takeScreenshot();
  if (second % 60 === 0) {
    await requester.triggerManualSuggest();
    controller.historyNav('prev');
    controller.historyNav('next');
    await controller.copyAnswer();
    if (second % 600 === 0) controller.onPin();
  }
  if (second % 600 === 0) {
    const state = f.session.getState();
    console.log(
      `${String(second / 60).padStart(6)}  ${mib(heap()).padStart(8)}  ${String(state.qaHistory.length).padStart(7)}  ${mib(kept()).padStart(17)}  ${f.interview.getState().session.transcript.length}`,
    );
  }
}
