/**
 * Plugs this overlay page into the real answer engine and the workspace data layer: answers
 * through the page's engine (with its prefetch store and renderer), background answers for
 * questions the detection trigger notices, and finished sessions written to the backend.
 */
import { createElement, lazy, Suspense } from 'react';
import { pageBackend } from '../account/authClient';
import { pageWorkspaceStore } from '../account/pageAccount';
import { saveFinishedSession } from '../account/sessionSave';
import { interviewStore } from '../audio/interviewStore';
import { formatPinnedQuestions, getAnswerEngine } from '../answers/answerEngine';
import { clearAllPrefetches } from '../answers/prefetchStore';
import { createDetectionTrigger, type DetectionTriggerInput } from '../answers/questionDetection';
import type { AnswerRendererProps, AnswerSource } from './answerSource';
import { OVERLAY_ANSWER_CATEGORIES, PlainAnswer } from './PlainAnswer';
import {
  connectAnswerSource,
  connectSessionWriter,
  liveSession,
  pageCurrentQuestion,
} from './overlayPage';
import { useOverlayStore } from './overlayStore';
import { createSessionWriter } from './sessionWriter';

/**
 * The Markdown renderer and its code highlighting are the largest part of the overlay's code and
 * are not needed for its first frame: they load once the overlay is ready, and an answer that
 * comes before them shows as plain text meanwhile.
 */
const loadRenderer = () => import('../answers/AIResponseRenderer');
const LazyAnswerRenderer = lazy(() =>
  loadRenderer().then(({ AIResponseRenderer }) => ({ default: AIResponseRenderer })),
);

function Renderer(props: AnswerRendererProps) {
  const { content, mode, theme, opacity } = props;
  return createElement(
    Suspense,
    { fallback: createElement(PlainAnswer, props) },
    createElement(LazyAnswerRenderer, {
      content,
      mode,
      variant: 'overlay',
      overlayTone: theme,
      overlayOpacity: opacity,
    }),
  );
}

function answerSource(): AnswerSource {
  const engine = getAnswerEngine();
  return {
    requestAnswer: (options) => engine.requestAnswer(options),
    warmupSession: () => engine.warmupSession(),
    clearAllPrefetches,
    forgetLastPrefetchedQuestion: () => {
      lastInput = null;
      detection.clear();
    },
    categories: OVERLAY_ANSWER_CATEGORIES,
    Renderer,
  };
}

/** A question the interviewer is still asking gets its answer written in the background. */
const detection = createDetectionTrigger({
  onTrigger(question) {
    const pins = liveSession.getState().pins;
    getAnswerEngine().primePrefetch(
      question,
      pins.length ? { pinnedQuestions: formatPinnedQuestions(pins) } : {},
    );
  },
});

let lastInput: DetectionTriggerInput | null = null;

/**
 * Evaluates the trigger when one of its inputs changed. The stores change many times a second
 * for other reasons (interim words, panels), and each evaluation restarts the trigger's wait.
 */
function evaluateDetection(): void {
  const input: DetectionTriggerInput = {
    question: pageCurrentQuestion(),
    paused: useOverlayStore.getState().isPaused,
    answering: liveSession.getState().answering,
  };
  if (
    lastInput &&
    lastInput.question === input.question &&
    lastInput.paused === input.paused &&
    lastInput.answering === input.answering
  ) {
    return;
  }
  lastInput = input;
  detection.evaluate(input);
}

/** Connects this overlay page; answers the stop. */
export function connectOverlayPage(): () => void {
  connectAnswerSource(answerSource());
  connectSessionWriter(
    createSessionWriter({
      save: (input, progress) => saveFinishedSession(pageBackend(), input, progress),
      workspace: () => pageWorkspaceStore().getState(),
    }),
  );
  const stopRendererLoad = liveSession.subscribe(({ ready }) => {
    if (!ready) return;
    stopRendererLoad();
    void loadRenderer();
  });
  const stops = [
    interviewStore.subscribe(evaluateDetection),
    liveSession.subscribe(evaluateDetection),
    stopRendererLoad,
  ];
  return () => stops.forEach((stop) => stop());
}
