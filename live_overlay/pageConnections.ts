/**
 * Plugs this overlay page into the real answer engine and the workspace data layer: answers
 * through the page's engine (with its prefetch store and renderer), background answers for
 * questions the detection trigger notices, and finished sessions written to the backend.
 */
import { createElement } from 'react';
import { pageBackend } from '../account/authClient';
import { pageWorkspaceStore } from '../account/pageAccount';
import { saveFinishedSession, type SessionSaveProgress } from '../account/sessionSave';
import type { HistoryEntry } from '../account/workspaceRecords';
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
import type { SavedHistoryRow } from './sessionEnd';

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

/** Progress of a save that failed part-way, by save id: a retry writes only what is missing. */
const saveProgress = new Map<string, SessionSaveProgress>();

/** The saved session in the row form the end of a session reads. */
function savedRow(session: HistoryEntry): SavedHistoryRow {
  return {
    id: session.id,
    created_at: session.createdAt,
    company: session.company,
    role: session.role,
    duration: session.duration,
    type: session.type,
    ai_responses_count: session.aiResponsesCount,
    custom_instructions: session.customInstructions ?? null,
    resume_text: session.resumeText ?? null,
  };
}

/** Connects this overlay page; answers the stop. */
export function connectOverlayPage(): () => void {
  connectAnswerSource(answerSource());
  connectSessionWriter({
    async writeFinishedSession(input) {
      const result = await saveFinishedSession(
        pageBackend(),
        input,
        saveProgress.get(input.saveId),
      );
      if (!result.ok) {
        saveProgress.set(input.saveId, result.progress);
        throw new Error(result.error);
      }
      saveProgress.delete(input.saveId);
      return savedRow(result.session);
    },
    upsertHistory: (entry) =>
      pageWorkspaceStore()
        .getState()
        .upsertHistory({ ...entry }),
    ensureCurrentUser: () => void pageWorkspaceStore().getState().ensureCurrentUser(true),
  });
  const stops = [
    interviewStore.subscribe(evaluateDetection),
    liveSession.subscribe(evaluateDetection),
  ];
  return () => stops.forEach((stop) => stop());
}
