/**
 * The live overlay's answer request (the Answer button, Enter, the answer chords, a click on a
 * transcript line, the category buttons): picks the question being asked, gathers the overlay's
 * context, asks the engine and turns a finished answer into a question-and-answer record. Only
 * the newest request changes the overlay when it ends; a failed one adds no record and keeps the
 * attached screenshots for the next try.
 */
import type { InterviewStore } from '../audio/interviewStore';
import { liveFlow } from '../common/liveFlow';
import type { LiveRuntime } from '../common/liveRuntime';
import { capLiveScreenshots, type AnswerCategory } from './answerCategories';
import {
  capClientQaHistoryForApi,
  formatPinnedQuestions,
  historyPairsOf,
  liveInterviewSessionExtraContext,
  mergeTurnWithInterim,
  type AnswerEngine,
  type PinnedQuestion,
  type QaRecord,
} from './answerEngine';
import {
  SOLO_MODE_INTERVIEWER_SILENCE_MS,
  getLatestCandidateTurnText,
  getLatestInterviewerTurnText,
  hasInterviewerAudio,
} from './questionDetection';

/** Presses closer together than this count once. */
export const MANUAL_SUGGEST_GUARD_MS = 150;

/** What the overlay offers its answer request: what it shows, and the changes it makes. */
export interface AnswerSurface {
  isPaused(): boolean;
  /** The question box's text. */
  typedQuestion(): string;
  /** The transcript-derived current question. */
  currentQuestion(): string;
  records(): readonly QaRecord[];
  pinnedQuestions(): readonly PinnedQuestion[];
  attachedScreenshots(): readonly string[];

  /** Leaves a selected history record and returns to the live answer. */
  leaveHistorySelection(): void;
  /** Shows (or, with null, clears) the answer panel's settled answer. */
  setSettledAnswer(text: string | null): void;
  /** Leaves the minimized bar for the last larger mode, so the answer can be seen. */
  leaveMinimizedBar(): void;
  setAnswering(on: boolean): void;
  showQuestion(question: string): void;
  clearTypedQuestion(): void;
  /** The question being answered, kept so that ending the session mid-answer saves it. */
  setPendingQuestion(pending: { question: string; screenshots: string[] } | null): void;
  /** Starts the current question afresh from the end of the transcript. */
  restartCurrentQuestion(): void;
  scrollAnswerToTop(): void;
  addRecord(record: QaRecord): void;
  /** Removes every attached screenshot, including ones captured while the answer was written. */
  clearAttachedScreenshots(): void;
}

export interface ManualSuggestDependencies {
  engine: Pick<AnswerEngine, 'requestAnswer'>;
  interview: InterviewStore;
  surface: AnswerSurface;
  clock: Pick<LiveRuntime, 'now'>;
  newId(): string;
}

export function createManualSuggest({
  engine,
  interview,
  surface,
  clock,
  newId,
}: ManualSuggestDependencies) {
  let lastAcceptedAt: number | null = null;
  let latestRequest = 0;

  /** The first of: the given text, the typed text, the interviewer's turn, the current question, the user's own turn when alone. */
  function chooseQuestion(text: string | undefined): string {
    const { session } = interview.getState();
    const since = session.lastAnswerTimestamp || 0;
    const candidates: (() => string)[] = [
      () => (text ?? '').trim(),
      () => surface.typedQuestion().trim(),
      () =>
        mergeTurnWithInterim(
          getLatestInterviewerTurnText(session.transcript, { sinceTimestamp: since }),
          session.interimTranscript.interviewer ?? '',
        ),
      () => surface.currentQuestion().trim(),
      () =>
        hasInterviewerAudio(session.transcript, { withinMs: SOLO_MODE_INTERVIEWER_SILENCE_MS })
          ? ''
          : getLatestCandidateTurnText(session.transcript, { sinceTimestamp: since }),
    ];
    for (const candidate of candidates) {
      const question = candidate();
      if (question) return question;
    }
    return '';
  }

  function logNoQuestion(): void {
    const { session } = interview.getState();
    const transcript = session.transcript;
    liveFlow('ui.overlay_no_new_question', {
      transcriptEntries: transcript.length,
      interviewerEntries: transcript.filter((e) => e.speaker === 'interviewer').length,
      candidateEntries: transcript.filter((e) => e.speaker === 'user').length,
      lastAnswerTimestamp: session.lastAnswerTimestamp,
      newestEntryTimestamp: transcript[transcript.length - 1]?.timestamp ?? null,
      interviewerChannelLive: hasInterviewerAudio(transcript, {
        withinMs: SOLO_MODE_INTERVIEWER_SILENCE_MS,
      }),
      hasLiveInterim: Boolean(session.interimTranscript.interviewer?.trim()),
    });
  }

  async function triggerManualSuggest(text?: string, category?: AnswerCategory): Promise<void> {
    const now = clock.now();
    if (lastAcceptedAt !== null && now - lastAcceptedAt < MANUAL_SUGGEST_GUARD_MS) return;
    if (surface.isPaused()) return;
    lastAcceptedAt = now;
    latestRequest += 1;
    const request = latestRequest;
    surface.leaveHistorySelection();

    const typed = surface.typedQuestion().trim();
    const question = chooseQuestion(text);
    if (!question) {
      logNoQuestion();
      return;
    }
    const records = surface.records();
    liveFlow('ui.overlay_get_answer', {
      hasOverride: Boolean(text?.trim()),
      typed: Boolean(typed),
      focusLen: question.length,
      transcriptLen: interview.getState().session.transcript.length,
      qaHistoryLen: records.length,
    });
    surface.setSettledAnswer(null);
    const screenshots = capLiveScreenshots(surface.attachedScreenshots());
    const pinnedQuestions = formatPinnedQuestions(surface.pinnedQuestions());
    surface.leaveMinimizedBar();

    surface.setAnswering(true);
    interview.getState().setCurrentSuggestion('');
    surface.showQuestion(question);
    surface.clearTypedQuestion();
    surface.setPendingQuestion({ question, screenshots });
    surface.restartCurrentQuestion();
    surface.scrollAnswerToTop();

    const pairs = historyPairsOf(records);
    let outcome: Awaited<ReturnType<AnswerEngine['requestAnswer']>> = { kind: 'superseded' };
    try {
      outcome = await engine.requestAnswer({
        focusOverride: question,
        screenshots,
        sessionHistory: pairs,
        qaHistory: capClientQaHistoryForApi(pairs),
        pinnedQuestions,
        ...(category ? { category } : {}),
        extraContext: liveInterviewSessionExtraContext('primary'),
      });
    } finally {
      if (request === latestRequest) {
        if (outcome.kind === 'answer' && outcome.text.trim()) {
          const record: QaRecord = {
            id: newId(),
            question,
            answer: outcome.text.trim(),
            screenshots,
            timestamp: new Date(clock.now()).toISOString(),
          };
          const mode = interview.getState().session.currentSuggestionMode;
          if (mode) record.mode = mode;
          surface.addRecord(record);
          surface.leaveHistorySelection();
          surface.setSettledAnswer(record.answer);
          surface.clearAttachedScreenshots();
        } else if (outcome.kind === 'failed' && outcome.text) {
          // The message is shown, but it is no answer: no record, and the screenshots stay.
          surface.setSettledAnswer(outcome.text);
        }
        surface.setPendingQuestion(null);
        interview.getState().setCurrentSuggestion('');
        surface.setAnswering(false);
      }
    }
  }

  return { triggerManualSuggest };
}
