/**
 * Recognition intake: turns the speech service's parsed messages, per speaker, into transcript
 * entries and interim text in the interview store. Interim text reaches the store at most once
 * per 120 ms per speaker (always with its newest text); finals are trimmed, de-duplicated against
 * the speaker's previous final and handed to the store's merge rule.
 */
import { liveFlow } from '../common/liveFlow';
import { liveRuntime, type TimerHandle } from '../common/liveRuntime';
import type { Speaker } from '../common/transcript';
import { turnTracer as defaultTracer, type TurnTracer } from '../common/turnTracer';
import { useInterviewStore, type InterviewActions } from './interviewStore';
import { repeatsTranscriptText } from './transcriptViews';

/** A parsed message of a transcription socket that the intake takes. */
export type LiveRecognitionMessage =
  | { kind: 'speech_started' }
  | { kind: 'utterance_end' }
  | { kind: 'interim'; text: string }
  | { kind: 'final'; text: string; confidence: number };

export const INTERIM_PUBLISH_INTERVAL_MS = 120;
/** A final that only repeats the speaker's previous final within this time is skipped. */
export const DUPLICATE_FINAL_WINDOW_MS = 2500;

/** The store actions the intake writes through. */
export interface IntakeStore {
  getState(): Pick<
    InterviewActions,
    'addTranscriptEntry' | 'setInterimText' | 'setInterimTranscript'
  >;
}

interface SpeakerIntake {
  latestInterim: string;
  waitingInterim: string | null;
  timer: TimerHandle | null;
  lastFinalText: string;
  lastFinalAt: number;
}

export interface RecognitionIntake {
  handle(speaker: Speaker, message: LiveRecognitionMessage): void;
  /** Clears a speaker's interim text at once (capture stopping). */
  clearInterim(speaker: Speaker): void;
  /** Cancels timers and forgets all intake state. */
  reset(): void;
}

export function createRecognitionIntake(
  store: IntakeStore = useInterviewStore,
  tracer: TurnTracer = defaultTracer,
): RecognitionIntake {
  const speakers = new Map<Speaker, SpeakerIntake>();
  let speechStartedAt: number | null = null;

  const stateOf = (speaker: Speaker): SpeakerIntake => {
    let state = speakers.get(speaker);
    if (!state) {
      state = {
        latestInterim: '',
        waitingInterim: null,
        timer: null,
        lastFinalText: '',
        lastFinalAt: 0,
      };
      speakers.set(speaker, state);
    }
    return state;
  };

  const publish = (speaker: Speaker, text: string) => {
    const actions = store.getState();
    actions.setInterimText(text);
    actions.setInterimTranscript(speaker, text);
  };

  const cancelTimer = (state: SpeakerIntake) => {
    if (state.timer !== null) liveRuntime.clearTimeout(state.timer);
    state.timer = null;
    state.waitingInterim = null;
  };

  const msSinceSpeechStart = (now: number): Record<string, number> =>
    speechStartedAt === null ? {} : { msSinceSpeechStart: now - speechStartedAt };

  const clearInterim = (speaker: Speaker) => {
    const state = stateOf(speaker);
    state.latestInterim = '';
    cancelTimer(state);
    publish(speaker, '');
  };

  const onInterim = (speaker: Speaker, text: string) => {
    const state = stateOf(speaker);
    state.latestInterim = text;
    state.waitingInterim = text;
    if (state.timer !== null) return;
    state.timer = liveRuntime.setTimeout(() => {
      state.timer = null;
      const waiting = state.waitingInterim;
      state.waitingInterim = null;
      if (waiting !== null) publish(speaker, waiting);
    }, INTERIM_PUBLISH_INTERVAL_MS);
  };

  const onFinal = (speaker: Speaker, rawText: string, confidence: number) => {
    const text = rawText.trim();
    if (!text) return;
    clearInterim(speaker);

    const state = stateOf(speaker);
    const now = liveRuntime.now();
    if (
      now - state.lastFinalAt < DUPLICATE_FINAL_WINDOW_MS &&
      repeatsTranscriptText(state.lastFinalText, text)
    ) {
      liveFlow('deepgram.transcript_duplicate_skipped', { speaker, chars: text.length });
      return;
    }

    if (speaker === 'interviewer') tracer.record('interviewer-final', { chars: text.length });
    liveFlow('deepgram.transcript_final', {
      speaker,
      chars: text.length,
      confidence,
      ...msSinceSpeechStart(now),
    });
    store.getState().addTranscriptEntry({
      text,
      speaker,
      timestamp: now,
      isQuestion: text.includes('?'),
      confidence,
      keywords: [],
    });
    state.lastFinalText = text;
    state.lastFinalAt = now;
  };

  return {
    handle(speaker, message) {
      switch (message.kind) {
        case 'speech_started':
          speechStartedAt = liveRuntime.now();
          if (speaker === 'interviewer') tracer.record('interviewer-speech-started');
          return;
        case 'utterance_end': {
          if (speaker === 'interviewer') tracer.record('interviewer-utterance-end');
          liveFlow('deepgram.utterance_end', { speaker, ...msSinceSpeechStart(liveRuntime.now()) });
          const state = stateOf(speaker);
          if (state.latestInterim) {
            state.waitingInterim = null;
            publish(speaker, state.latestInterim);
          }
          return;
        }
        case 'interim':
          onInterim(speaker, message.text);
          return;
        case 'final':
          onFinal(speaker, message.text, message.confidence);
          return;
      }
    },
    clearInterim,
    reset() {
      for (const state of speakers.values()) cancelTimer(state);
      speakers.clear();
      speechStartedAt = null;
    },
  };
}

/** The window's recognition intake, writing to the window's interview store. */
export const recognitionIntake: RecognitionIntake = createRecognitionIntake();
