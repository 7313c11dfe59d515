/**
 * Plugs this overlay page into the real answer engine and the workspace data layer: answers
 * through the page's engine (with its prefetch store and renderer), background answers for
 * questions the detection trigger notices, and finished sessions written to the backend.
 */
import { createElement } from 'react';
import { pageBackend } from '../account/authClient';
import { pageWorkspaceStore } from '../account/pageAccount';
import { saveFinishedSession } from '../account/sessionSave';
import { interviewStore } from '../audio/interviewStore';
import { AIResponseRenderer } from '../answers/AIResponseRenderer';
import { ANSWER_CATEGORIES, CATEGORY_META } from '../answers/answerCategories';
import { getAnswerEngine } from '../answers/answerEngine';
import { clearAllPrefetches } from '../answers/prefetchStore';
import { createDetectionTrigger } from '../answers/questionDetection';
import type { AnswerCategoryMeta, AnswerRendererProps, AnswerSource } from './answerSource';
import { formatPinnedQuestions } from './liveSession';
import {
  connectAnswerSource,
  connectSessionWriter,
  liveSession,
  pageCurrentQuestion,
} from './overlayPage';
import { useOverlayStore } from './overlayStore';
import { createSessionWriter } from './sessionWriter';

const DOT_COLORS = { violet: '#8b5cf6', amber: '#f59e0b' } as const;

const categories: readonly AnswerCategoryMeta[] = ANSWER_CATEGORIES.map((id) => ({
  id,
  label: CATEGORY_META[id].label,
  shortLabel: CATEGORY_META[id].shortLabel,
  color: DOT_COLORS[CATEGORY_META[id].dot],
}));

function Renderer({ content, mode, theme, opacity }: AnswerRendererProps) {
  return createElement(AIResponseRenderer, {
    content,
    mode,
    variant: 'overlay',
    overlayTone: theme,
    overlayOpacity: opacity,
  });
}

function answerSource(): AnswerSource {
  const engine = getAnswerEngine();
  return {
    getSuggestion: (options) => engine.getSuggestion(options),
    warmupSession: () => engine.warmupSession(),
    clearAllPrefetches,
    forgetLastPrefetchedQuestion: () => detection.clear(),
    categories,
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

function evaluateDetection(): void {
  detection.evaluate({
    question: pageCurrentQuestion(),
    paused: useOverlayStore.getState().isPaused,
    answering: liveSession.getState().answering,
  });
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
  const stops = [
    interviewStore.subscribe(evaluateDetection),
    liveSession.subscribe(evaluateDetection),
  ];
  return () => stops.forEach((stop) => stop());
}
