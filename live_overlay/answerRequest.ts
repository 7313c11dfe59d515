/**
 * The overlay's answer request (`triggerManualSuggest`): chooses the question, gathers the
 * session's context, asks the engine and turns the answer into a record. Only the newest request
 * changes the overlay when it ends.
 */
import {
  getLatestCandidateTurnText,
  getLatestInterviewerTurnText,
  hasInterviewerAudio,
  SOLO_MODE_INTERVIEWER_SILENCE_MS,
} from '../answers/questionDetection';
import { mergeTurnWithInterim } from '../answers/answerEngine';
import { liveFlow } from '../common/liveFlow';
import type { InterviewStore } from '../audio/interviewStore';
import type { AnswerCategory } from '../overlay_windows/overlayCommands';
import { LIVE_INTERVIEW_EXTRA_CONTEXT, type AnswerSource, type HistoryPair } from './answerSource';
import {
  capLiveScreenshots,
  formatPinnedQuestions,
  withoutSentScreenshots,
  type LiveSessionStore,
  type QaRecord,
} from './liveSession';
import type { OverlayStore } from './overlayStore';
import { interviewerInterim } from './overlayView';

/** A second request this soon after the last accepted one is ignored. */
export const ANSWER_REQUEST_SPACING_MS = 150;
const QA_HISTORY_FOR_API = 12;
const SESSION_HISTORY_FOR_API = 60;

export interface AnswerRequestDependencies {
  session: LiveSessionStore;
  interview: Pick<InterviewStore, 'getState'>;
  overlay: Pick<OverlayStore, 'getState'>;
  source: () => AnswerSource;
  /** The overlay's current question, as the surface derives it. */
  currentQuestion(): string;
  /** Changes the overlay's size as the size control does. */
  changeMode(mode: 'full' | 'coding'): void;
  scrollAnswerToTop(): void;
  monotonicNow(): number;
  now(): number;
  newId(): string;
}

export function createAnswerRequester(deps: AnswerRequestDependencies) {
  const { session } = deps;
  let lastAccepted = -Infinity;
  let latest = 0;

  function chooseQuestion(text: string | undefined): string {
    const { session: live } = deps.interview.getState();
    const typed = session.getState().manualQuestion.trim();
    const since = { sinceTimestamp: live.lastAnswerTimestamp || 0 };
    const interviewerTurn = mergeTurnWithInterim(
      getLatestInterviewerTurnText(live.transcript, since),
      interviewerInterim(live),
    );
    const solo = () =>
      hasInterviewerAudio(live.transcript, { withinMs: SOLO_MODE_INTERVIEWER_SILENCE_MS })
        ? ''
        : getLatestCandidateTurnText(live.transcript, since);
    return (
      (text ?? '').trim() || typed || interviewerTurn || deps.currentQuestion().trim() || solo()
    );
  }

  async function triggerManualSuggest(text?: string, category?: AnswerCategory): Promise<void> {
    const startedAt = deps.monotonicNow();
    if (startedAt - lastAccepted < ANSWER_REQUEST_SPACING_MS) return;
    if (deps.overlay.getState().isPaused) return;
    lastAccepted = startedAt;
    const request = ++latest;
    const id = deps.newId();
    session.setState({ selectedHistoryId: null });

    const interview = deps.interview.getState();
    const question = chooseQuestion(text);
    const transcript = interview.session.transcript;
    if (!question) {
      liveFlow('ui.overlay_no_new_question', {
        transcriptEntries: transcript.length,
        interviewerEntries: transcript.filter((e) => e.speaker === 'interviewer').length,
        candidateEntries: transcript.filter((e) => e.speaker === 'user').length,
        lastAnswerTimestamp: interview.session.lastAnswerTimestamp,
        newestEntryTimestamp: transcript[transcript.length - 1]?.timestamp ?? null,
        hasLiveInterim: interviewerInterim(interview.session) !== '',
      });
      return;
    }
    const state = session.getState();
    liveFlow('ui.overlay_get_answer', {
      hasOverride: Boolean(text?.trim()),
      typed: Boolean(state.manualQuestion.trim()),
      focusLen: question.length,
      transcriptLen: transcript.length,
      qaHistoryLen: state.qaHistory.length,
    });
    const screenshots = capLiveScreenshots(state.screenshots);
    const pinnedQuestions = formatPinnedQuestions(state.pins);
    if (deps.overlay.getState().mode === 'stealth') deps.changeMode(state.lastNonMinimizedMode);

    interview.setCurrentSuggestion('');
    session.setState({
      settledTurns: [],
      answering: true,
      displayQuestion: question,
      manualQuestion: '',
      pending: { id, question, screenshots },
      transcriptStartIndex: transcript.length,
    });
    deps.scrollAnswerToTop();

    const pairs: HistoryPair[] = state.qaHistory.map((r) => ({ q: r.question, a: r.answer }));
    let answer: string | undefined;
    try {
      answer = await deps.source().getSuggestion({
        focusOverride: question,
        screenshots,
        sessionHistory: pairs.slice(-SESSION_HISTORY_FOR_API),
        qaHistory: pairs.slice(-QA_HISTORY_FOR_API),
        pinnedQuestions,
        ...(category ? { category } : {}),
        extraContext: LIVE_INTERVIEW_EXTRA_CONTEXT,
      });
    } catch (error) {
      console.error('AI Assistant Error:', error);
    }
    if (request !== latest) return;

    const mode = deps.interview.getState().session.currentSuggestionMode;
    if (answer && answer.trim()) {
      const record: QaRecord = {
        id,
        question,
        answer: answer.trim(),
        ...(mode ? { mode } : {}),
        screenshots,
        timestamp: new Date(deps.now()).toISOString(),
      };
      session.setState((s) => ({
        qaHistory: [...s.qaHistory, record],
        selectedHistoryId: null,
        settledTurns: [{ id: record.id, question, answer: record.answer, mode: record.mode }],
        pending: null,
        // Only what was sent goes: a shot taken while this answer was written waits for the next.
        screenshots: withoutSentScreenshots(s.screenshots, screenshots),
      }));
    }
    deps.interview.getState().setCurrentSuggestion('');
    session.setState({ answering: false });
  }

  return { triggerManualSuggest };
}

export type AnswerRequester = ReturnType<typeof createAnswerRequester>;
