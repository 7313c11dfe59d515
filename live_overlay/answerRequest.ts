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
import { capLiveScreenshots } from '../answers/answerCategories';
import {
  capClientFullSessionHistory,
  capClientQaHistoryForApi,
  formatPinnedQuestions,
  historyPairsOf,
  liveInterviewSessionExtraContext,
  mergeTurnWithInterim,
} from '../answers/answerEngine';
import { liveFlow } from '../common/liveFlow';
import type { InterviewStore } from '../audio/interviewStore';
import type { AnswerCategory } from '../overlay_windows/overlayCommands';
import type { AnswerSource, RequestOutcome } from './answerSource';
import { withoutSentScreenshots, type LiveSessionStore, type QaRecord } from './liveSession';
import type { OverlayStore } from './overlayStore';
import { interviewerInterim } from './overlayView';

/** A second request this soon after the last accepted one is ignored. */
export const ANSWER_REQUEST_SPACING_MS = 150;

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

    const pairs = historyPairsOf(state.qaHistory);
    let outcome: RequestOutcome = { kind: 'failed', text: '' };
    try {
      outcome = await deps.source().requestAnswer({
        focusOverride: question,
        screenshots,
        sessionHistory: capClientFullSessionHistory(pairs),
        qaHistory: capClientQaHistoryForApi(pairs),
        pinnedQuestions,
        ...(category ? { category } : {}),
        extraContext: liveInterviewSessionExtraContext('primary'),
      });
    } catch (error) {
      console.error('AI Assistant Error:', error);
    }
    if (request !== latest) return;

    const mode = deps.interview.getState().session.currentSuggestionMode;
    const answer = outcome.kind === 'superseded' ? '' : outcome.text.trim();
    if (outcome.kind === 'answer' && answer) {
      const record: QaRecord = {
        id,
        question,
        answer,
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
    } else {
      // A failure's message stays in view, but it is no answer: no record is made, and the
      // screenshots stay attached for the next try.
      session.setState({
        settledTurns: answer ? [{ id, question, answer }] : [],
        pending: null,
      });
    }
    deps.interview.getState().setCurrentSuggestion('');
    session.setState({ answering: false });
  }

  return { triggerManualSuggest };
}

export type AnswerRequester = ReturnType<typeof createAnswerRequester>;
