/**
 * The overlay's three columns (transcript, answer, questions) and the screenshot strip under
 * them.
 */
import { Fragment, memo, useCallback } from 'react';
import type { LiveTranscriptRow } from '../audio/transcriptViews';
import type { AnswerSource } from './answerSource';
import { Code, Copy, ListIcon, Rotate, Sparkles, Close } from './icons';
import { recordTurns, type AnswerTurn, type LiveSessionState } from './liveSession';
import { StatusDot } from './overlayChrome';
import {
  keyLabels,
  liveSession,
  overlayController,
  setAnswerArea,
  useLiveSession,
} from './overlayPage';
import { answerColumnWidth, answerHeaderFit, formatRowTime } from './overlayView';

// The panels are memoised: the surface re-renders on every transcript and answer change, and
// each panel only needs to when its own inputs change.

export const TranscriptPanel = memo(function TranscriptPanel({
  rows,
  paused,
  noAudio,
  width,
  onRow,
}: {
  rows: LiveTranscriptRow[];
  paused: boolean;
  /** Why nothing is captured, with what fixes it; null while audio is captured. */
  noAudio: string | null;
  width: number;
  onRow(text: string): void;
}) {
  const silent = !paused && noAudio !== null;
  return (
    <section className="lo-panel lo-transcript" aria-label="Transcript">
      <header className="lo-panel-header">
        <span>Transcript</span>
        <span className="lo-panel-header-end">
          <StatusDot warning={paused || silent} />
          {width >= 820 && <span>{paused ? 'Paused' : silent ? 'No audio' : 'Live'}</span>}
        </span>
      </header>
      <div className="lo-panel-scroll">
        {/* Where the words would be: why there are none, in full, until audio comes. */}
        {silent && (
          <div className="lo-no-audio" role="alert" data-testid="overlay-no-audio">
            <div className="lo-no-audio-title">No audio is being captured</div>
            <div>{noAudio}</div>
          </div>
        )}
        {rows.length === 0 && !silent && (
          <div className="lo-empty">
            <div>{paused ? 'Listening is paused' : 'Waiting for speech'}</div>
            <div className="lo-faint">Tap any line to answer it.</div>
          </div>
        )}
        {rows.map((row) => (
          <button
            key={row.id}
            type="button"
            className={`lo-row ${row.interim ? 'lo-row-interim' : ''}`}
            aria-label={`Answer this line: ${row.text}`}
            onClick={() => onRow(row.text)}
          >
            <span className="lo-row-meta">
              <span className="lo-row-label">
                {row.label}
                {row.interim ? ' · live' : ''}
              </span>
              <span className="lo-faint">{formatRowTime(row.time)}</span>
            </span>
            <span className="lo-row-text">{row.text}</span>
          </button>
        ))}
      </div>
    </section>
  );
});

function Placeholders() {
  return (
    <div className="lo-placeholders" aria-hidden="true">
      {[82, 68, 74, 52].map((w) => (
        <div key={w} className="lo-placeholder" style={{ width: `${w}%` }} />
      ))}
    </div>
  );
}

export const AnswerPanel = memo(function AnswerPanel({
  width,
  compact,
  source,
  theme,
  opacity,
  streaming,
  streamingMode,
}: {
  width: number;
  compact: boolean;
  source: AnswerSource;
  theme: 'dark' | 'light';
  opacity: number;
  streaming: string;
  streamingMode?: string;
}) {
  const { qaHistory, selectedHistoryId, settledTurns, answering, pending } = useLiveSession(
    'qaHistory',
    'selectedHistoryId',
    'settledTurns',
    'answering',
    'pending',
  );
  const keys = keyLabels();
  const selectedIndex = qaHistory.findIndex((r) => r.id === selectedHistoryId);
  const selected = selectedIndex >= 0 ? qaHistory[selectedIndex] : undefined;
  const text = streaming.trim();
  const canCopy = Boolean(selected) || settledTurns.length > 0 || text !== '';
  const fit = answerHeaderFit(answerColumnWidth(width, compact), canCopy);
  const area = useCallback((element: HTMLDivElement | null) => setAnswerArea(element), []);
  const { Renderer } = source;

  const turns: AnswerTurn[] = selected ? recordTurns(selected) : settledTurns;
  // The answer being written is the last item, under the id its record will have: when it
  // settles, its drawing stays in place instead of being parsed and drawn again.
  const streamingTurn: AnswerTurn | null =
    !selected && text
      ? { id: pending?.id ?? 'streaming', question: '', answer: text, mode: streamingMode }
      : null;
  const items = streamingTurn ? [...turns, streamingTurn] : turns;

  return (
    <section className="lo-panel lo-answer" aria-label="Answer">
      <header className="lo-panel-header">
        <span className="lo-panel-title">
          <Sparkles /> Answer
          {selected && <span className="lo-badge">Question {selectedIndex + 1}</span>}
        </span>
        <span className="lo-panel-header-end" data-no-drag>
          {source.categories.map((category) => {
            const key = keys.cmdAlt(category.id === 'system-design' ? '4' : '5');
            return (
              <button
                key={category.id}
                type="button"
                className="lo-button lo-button-small"
                disabled={answering}
                aria-label={`${category.label} answer (${key})`}
                onClick={() => overlayController.categoryButton(category.id)}
              >
                <span className="lo-category-dot" style={{ background: category.color }} />
                {fit.shortCategories ? category.shortLabel : category.label}
                {fit.categoryKeys && <kbd>{key}</kbd>}
              </button>
            );
          })}
          {selected && (
            <button
              type="button"
              className="lo-button lo-button-small"
              onClick={() => liveSession.setState({ selectedHistoryId: null })}
            >
              Back to live
            </button>
          )}
          {canCopy && (
            <button
              type="button"
              className="lo-button lo-button-small"
              aria-label={`Copy (${keys.cmdShift('C')})`}
              title={fit.actionKeys ? undefined : `Copy (${keys.cmdShift('C')})`}
              onClick={() => void overlayController.copyAnswer()}
            >
              <Copy /> {fit.actionLabels && 'Copy'}{' '}
              {fit.actionKeys && <kbd>{keys.cmdShift('C')}</kbd>}
            </button>
          )}
          {canCopy && !selected && (
            <button
              type="button"
              className="lo-button lo-button-small"
              aria-label={`Clear (${keys.cmd('X')})`}
              title={fit.actionKeys ? undefined : `Clear (${keys.cmd('X')})`}
              onClick={() => overlayController.clearCurrentQuestion()}
            >
              <Rotate /> {fit.actionLabels && 'Clear'}{' '}
              {fit.actionKeys && <kbd>{keys.cmd('X')}</kbd>}
            </button>
          )}
        </span>
      </header>
      <div className="lo-answer-scroll" data-velmo-answer-scroll ref={area}>
        {items.map((turn, i) => (
          <Fragment key={turn.id}>
            {i > 0 && (
              <hr
                className={turn === streamingTurn ? 'lo-stream-separator' : 'lo-turn-separator'}
              />
            )}
            {turn.question && <div className="lo-turn-question">{turn.question}</div>}
            <Renderer content={turn.answer} mode={turn.mode} theme={theme} opacity={opacity} />
          </Fragment>
        ))}
        {!selected && answering && !text && <Placeholders />}
        {!selected && turns.length === 0 && !text && !answering && (
          <div className="lo-empty">
            <div>Listening for the next question</div>
            <div className="lo-faint">
              Press <b>Answer</b> ({keys.cmdAlt('A')}) or Enter once it’s asked. Anything you type
              starts a new answer.
            </div>
          </div>
        )}
      </div>
    </section>
  );
});

/** The question of the current row, and whether the row is shown. */
export function currentHistoryRow(
  state: Pick<
    LiveSessionState,
    'displayQuestion' | 'pending' | 'manualQuestion' | 'answering' | 'qaHistory' | 'screenshots'
  >,
  currentQuestion: string,
  streaming: string,
): { question: string; shown: boolean } {
  // Once its answer has finished, the last record's question is not repeated here; a question
  // asked since then (the display question still names the answered one) takes the row.
  const settled = !state.answering && !streaming.trim();
  const last = state.qaHistory[state.qaHistory.length - 1]?.question.trim();
  const question =
    [state.displayQuestion, state.pending?.question ?? '', currentQuestion, state.manualQuestion]
      .map((q) => q.trim())
      .find((q) => q !== '' && !(settled && q === last)) ?? '';
  const shown = question !== '' || state.answering || state.screenshots.length > 0;
  return { question, shown };
}

export const QuestionsPanel = memo(function QuestionsPanel({
  currentQuestion,
  streaming,
}: {
  currentQuestion: string;
  streaming: string;
}) {
  const state = useLiveSession(
    'displayQuestion',
    'pending',
    'manualQuestion',
    'answering',
    'qaHistory',
    'screenshots',
    'selectedHistoryId',
  );
  const { qaHistory, selectedHistoryId } = state;
  const current = currentHistoryRow(state, currentQuestion, streaming);
  const count = qaHistory.length + (current.shown ? 1 : 0);
  const newestFirst = qaHistory.map((record, i) => ({ record, number: i + 1 })).reverse();

  return (
    <section className="lo-panel lo-questions" aria-label="Questions">
      <header className="lo-panel-header">
        <span className="lo-panel-title">
          <ListIcon /> Questions
          {count > 0 && <span className="lo-badge">{count}</span>}
        </span>
      </header>
      <div className="lo-panel-scroll">
        {current.shown && (
          <button
            type="button"
            className={`lo-question ${selectedHistoryId === null ? 'lo-selected' : ''}`}
            onClick={() => liveSession.setState({ selectedHistoryId: null })}
          >
            <span className="lo-question-number">{qaHistory.length + 1}.</span>
            <span className="lo-question-dot" aria-label="Current question" role="img" />
            <span className="lo-question-text">
              {current.question || 'Current question'}
              <span className="lo-question-live">Live</span>
            </span>
          </button>
        )}
        {newestFirst.map(({ record, number }, i) => (
          <button
            key={record.id}
            type="button"
            className={`lo-question ${selectedHistoryId === record.id ? 'lo-selected' : ''}`}
            onClick={() => liveSession.setState({ selectedHistoryId: record.id })}
          >
            <span className="lo-question-number">{number}.</span>
            {i === 0 && !current.shown && (
              <span className="lo-question-dot" aria-label="Latest question" role="img" />
            )}
            <span className="lo-question-text lo-two-lines">{record.question}</span>
            {record.mode === 'coding' && (
              <span role="img" aria-label="Coding question">
                <Code />
              </span>
            )}
          </button>
        ))}
        {qaHistory.length === 0 && !current.shown && (
          <div className="lo-empty">
            <div>No questions yet</div>
            <div className="lo-faint">Every answered question is kept here.</div>
          </div>
        )}
      </div>
    </section>
  );
});

export function ScreenshotStrip() {
  const { screenshots, selectedHistoryId, answering } = useLiveSession(
    'screenshots',
    'selectedHistoryId',
    'answering',
  );
  if (screenshots.length === 0 || selectedHistoryId !== null) return null;
  return (
    <div className="lo-strip" data-no-drag>
      <div className="lo-strip-caption">
        {answering ? 'Reading these screenshots' : 'Attached to the next answer'}
      </div>
      <div className="lo-strip-items">
        {screenshots.map((shot, i) => (
          <div className="lo-strip-item" key={`${i}-${shot.length}`}>
            <img src={shot} alt={`Screenshot ${i + 1}`} />
            <b>Shot {i + 1}</b>
            <button
              type="button"
              className="lo-strip-remove"
              aria-label={`Remove screenshot ${i + 1}`}
              onClick={() => overlayController.removeScreenshot(i)}
            >
              <Close />
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
