/**
 * The overlay's frame around its panels: header with status, the minimized bar, the question box
 * bar, the toolbar and the Controls panel.
 */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { useInterviewStore, type InterviewConfig } from '../audio/interviewStore';
import { liveRuntime } from '../common/liveRuntime';
import { formatLiveOverlayGlobalShortcut } from '../overlay_windows/globalShortcuts';
import type { LiveOverlayShortcutRegistration } from '../overlay_windows/globalShortcuts';
import {
  Camera,
  Close,
  Expand,
  LogoMark,
  Move,
  Pause,
  Play,
  Pointer,
  SnapIcon,
  Sparkles,
  Spinner,
} from './icons';
import type { OverlayNotice } from './liveSession';
import { keyLabels, liveSession, overlayController, useLiveSession } from './overlayPage';
import { useOverlayStore } from './overlayStore';
import {
  formatElapsed,
  overlayStatus,
  overlayTitle,
  SIZE_OPTIONS,
  type OverlayStatus,
} from './overlayView';

export interface StatusArea {
  /** Why no audio is captured, with the way to fix it; null while audio flows. */
  noAudio: string | null;
  captureDegraded: boolean;
  notice: OverlayNotice | null;
}

/**
 * The status dot: amber on a warning, otherwise beating with the elapsed-time tick. Only the dot
 * and the time follow the tick, so each second changes these two small elements and nothing else.
 */
export function StatusDot({ warning }: { warning: boolean }) {
  const dim = useStore(liveSession, (s) => !warning && s.elapsedSeconds % 2 === 1);
  return (
    <span
      className={`lo-dot ${warning ? 'lo-dot-warning' : 'lo-dot-live'} ${dim ? 'lo-dot-dim' : ''}`}
    />
  );
}

function ElapsedTime() {
  const label = formatElapsed(useStore(liveSession, (s) => s.elapsedSeconds));
  // Monospace digits: the label is exactly as wide as its length in `ch`.
  return (
    <span className="lo-status-time" style={{ width: `${label.length}ch` }}>
      {label}
    </span>
  );
}

/**
 * Live, Paused or a countdown to the next try. Only the pill follows the countdown's second
 * clock, so a wait re-renders this element and not the surface around it.
 */
function useOverlayStatus(): OverlayStatus {
  const holdUntil = useOverlayStore((s) => s.sttHoldUntil);
  const paused = useOverlayStore((s) => s.isPaused);
  const reconnectAt = useInterviewStore((s) => s.connection.reconnectAt);
  const counting = holdUntil > liveRuntime.now() || reconnectAt !== undefined;
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!counting) return;
    const timer = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [counting]);
  return overlayStatus(holdUntil, paused, liveRuntime.now(), reconnectAt);
}

function StatusPill({ area, withTime }: { area: StatusArea; withTime: boolean }) {
  const status = useOverlayStatus();
  const warning = status.warning || area.noAudio !== null;
  return (
    <span className="lo-status" role="status" title={area.noAudio ?? undefined}>
      <StatusDot warning={warning} />
      <span className="lo-status-text">{area.noAudio ? 'No audio' : status.text}</span>
      {withTime && <ElapsedTime />}
    </span>
  );
}

/** Beside the status: that screen shares can see the overlay, where the system cannot hide it. */
function CaptureWarning({ area }: { area: StatusArea }) {
  if (!area.captureDegraded) return null;
  return (
    <span
      className="lo-note lo-note-warning"
      data-testid="overlay-capture-warning"
      title="This system cannot keep the overlay out of screen sharing or recordings."
    >
      Visible in screen shares
    </span>
  );
}

/**
 * A short notice over the body. Why no audio is captured stays in the transcript's column, where
 * it covers no answer for as long as it lasts.
 */
export function StatusBanners({ area }: { area: StatusArea }) {
  if (!area.notice) return null;
  return (
    <div
      className={`lo-status-banner lo-note-${area.notice.tone}`}
      role="status"
      data-testid="overlay-notice"
    >
      {area.notice.text}
    </div>
  );
}

function Button({
  label,
  hint,
  icon,
  onClick,
  disabled,
  pressed,
  primary,
  className = '',
  children,
}: {
  label: string;
  hint?: string;
  icon?: ReactNode;
  onClick(): void;
  disabled?: boolean;
  pressed?: boolean;
  primary?: boolean;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`lo-button ${primary ? 'lo-button-primary' : ''} ${pressed ? 'lo-pressed' : ''} ${className}`}
      aria-label={hint ? `${label} (${hint})` : label}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
    >
      {icon}
      {children ?? label}
      {hint && <kbd>{hint}</kbd>}
    </button>
  );
}

export function Header({
  width,
  compact,
  title,
  grounding,
  statusArea,
  saving,
  onEnd,
}: {
  width: number;
  compact: boolean;
  title: Pick<InterviewConfig, 'company' | 'jobRole'>;
  grounding?: ReactNode;
  statusArea: StatusArea;
  saving: boolean;
  onEnd(): void;
}) {
  const keys = keyLabels();
  return (
    <header className="lo-header">
      <LogoMark />
      <span className="lo-wordmark">quillory</span>
      <span className="lo-divider" />
      <StatusPill area={statusArea} withTime />
      {width >= 760 && <span className="lo-title">{overlayTitle(title)}</span>}
      <CaptureWarning area={statusArea} />
      {width >= 900 && grounding && <span className="lo-grounding">{grounding}</span>}
      <span className="lo-spacer" />
      <span data-no-drag>
        <Button
          className="lo-button-end"
          label={width < 820 ? 'End' : 'End session'}
          hint={!compact && width >= 900 ? keys.cmdShift('Q') : undefined}
          disabled={saving}
          onClick={onEnd}
        />
      </span>
    </header>
  );
}

export function MinimizedBar({
  question,
  paused,
  answering,
  onAnswer,
  onExpand,
  statusArea,
}: {
  question: string;
  paused: boolean;
  answering: boolean;
  onAnswer(): void;
  onExpand(): void;
  statusArea: StatusArea;
}) {
  const text = question || (paused ? 'Listening is paused' : 'Listening for the next question…');
  return (
    <div className="lo-bar">
      <LogoMark />
      <StatusPill area={statusArea} withTime={false} />
      <span className="lo-bar-question">{text}</span>
      <Button primary label="Answer" icon={<Sparkles />} disabled={answering} onClick={onAnswer} />
      <Button label="Expand" icon={<Expand />} onClick={onExpand} />
    </div>
  );
}

export function QuestionBar({
  width,
  compact,
  screenshotsSupported,
}: {
  width: number;
  compact: boolean;
  screenshotsSupported: boolean;
}) {
  const { manualQuestion, capturing, answering } = useLiveSession(
    'manualQuestion',
    'capturing',
    'answering',
  );
  const keys = keyLabels();
  const hints = !compact && width >= 900;
  return (
    <form
      className="lo-question-bar"
      data-no-drag
      onSubmit={(event) => {
        event.preventDefault();
        void overlayController.answer();
      }}
    >
      <input
        className="lo-field"
        name="quillory-followup"
        aria-label="Type a question"
        placeholder={compact ? 'Type a question…' : 'Type a question, or just press Answer…'}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        data-lpignore="true"
        data-1p-ignore="true"
        data-form-type="other"
        value={manualQuestion}
        onChange={(event) => liveSession.setState({ manualQuestion: event.target.value })}
      />
      <Button
        label={width < 820 ? 'Screen' : 'Read screen'}
        hint={hints ? keys.cmdAlt('S') : undefined}
        icon={capturing ? <Spinner /> : <Camera />}
        disabled={capturing || !screenshotsSupported}
        onClick={() => void overlayController.takeScreenshot()}
      />
      <button
        type="submit"
        className="lo-button lo-button-primary"
        aria-label={hints ? `Answer (${keys.cmdAlt('A')})` : 'Answer'}
        disabled={answering}
      >
        {answering ? <Spinner /> : <Sparkles />}
        {answering ? 'Answering…' : 'Answer'}
        {hints && <kbd>{keys.cmdAlt('A')}</kbd>}
      </button>
    </form>
  );
}

const SNAPS = [
  ['left', 'Move to the left edge'],
  ['top', 'Move to the top edge'],
  ['center', 'Move to the centre'],
  ['bottom', 'Move to the bottom edge'],
  ['right', 'Move to the right edge'],
] as const;

export function Toolbar({
  width,
  compact,
  snapped,
  onSnap,
}: {
  width: number;
  compact: boolean;
  snapped: string | null;
  onSnap(position: string): void;
}) {
  const { mode, noPointerMode } = useOverlayStore();
  const { controlsOpen } = useLiveSession('controlsOpen');
  const keys = keyLabels();
  const hints = !compact && width >= 900;
  const labels = width >= 980;
  const dividers = width >= 700;
  return (
    <div className="lo-toolbar" role="toolbar" aria-label="Overlay controls" data-no-drag>
      {labels && <span className="lo-section-label">Move</span>}
      {SNAPS.map(([position, label]) => (
        <button
          key={position}
          type="button"
          className={`lo-icon-button ${snapped === position ? 'lo-selected' : ''}`}
          aria-label={label}
          onClick={() => onSnap(position)}
        >
          <SnapIcon position={position} />
        </button>
      ))}
      {dividers && <span className="lo-divider" />}
      {labels && <span className="lo-section-label">Size</span>}
      <span className="lo-segmented" role="group" aria-label="Overlay size">
        {SIZE_OPTIONS.map((option) => (
          <button
            key={option.mode}
            type="button"
            className={`lo-segment ${mode === option.mode ? 'lo-selected' : ''}`}
            aria-label={`${option.label} (${keys.cmdAlt(option.digit)})`}
            aria-pressed={mode === option.mode}
            onClick={() => void overlayController.changeMode(option.mode)}
          >
            {width >= 480 ? option.label : option.label[0]}
          </button>
        ))}
      </span>
      {dividers && <span className="lo-divider" />}
      <Button
        label={width < 820 ? 'Through' : 'Click-through'}
        hint={hints ? keys.cmdAlt('P') : undefined}
        icon={<Pointer />}
        pressed={noPointerMode}
        onClick={() => overlayController.setPointerPassthrough(!noPointerMode)}
      />
      <span className="lo-spacer" />
      <Button
        className="lo-controls-button"
        label="Controls"
        hint={hints ? keys.cmd(',') : undefined}
        pressed={controlsOpen}
        onClick={() => liveSession.setState((s) => ({ controlsOpen: !s.controlsOpen }))}
      />
    </div>
  );
}

function ShortcutList({ rows }: { rows: [string, string][] }) {
  return (
    <dl className="lo-shortcuts">
      {rows.map(([action, keys]) => (
        <div key={action} className="lo-shortcut">
          <dt>{action}</dt>
          <dd>
            <kbd>{keys}</kbd>
          </dd>
        </div>
      ))}
    </dl>
  );
}

export function ControlsPanel({
  shortcuts,
  opaque,
}: {
  shortcuts: LiveOverlayShortcutRegistration | null;
  /** The desktop shows no transparency: the background is solid whatever its strength. */
  opaque: boolean;
}) {
  const prefs = useOverlayStore();
  const { textSize } = useLiveSession('textSize');
  const panel = useRef<HTMLDivElement>(null);
  const keys = keyLabels();

  // A press outside the panel, other than on the Controls button, closes it.
  useEffect(() => {
    const onDown = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (panel.current?.contains(target as Node)) return;
      if (target?.closest?.('.lo-controls-button')) return;
      liveSession.setState({ controlsOpen: false });
    };
    window.addEventListener('pointerdown', onDown, true);
    return () => window.removeEventListener('pointerdown', onDown, true);
  }, []);

  const scroll = `${formatLiveOverlayGlobalShortcut('scrollAnswerUp')} / ${formatLiveOverlayGlobalShortcut('scrollAnswerDown')}`;
  const history = `${formatLiveOverlayGlobalShortcut('historyPrev')} / ${formatLiveOverlayGlobalShortcut('historyNext')}`;
  return (
    <div
      className="lo-controls"
      role="dialog"
      aria-label="Controls"
      data-no-drag
      ref={panel}
      data-testid="overlay-shortcuts"
      data-record={JSON.stringify(shortcuts)}
    >
      <header className="lo-controls-header">
        <span>Controls</span>
        <button
          type="button"
          className="lo-button lo-button-small"
          aria-label="Close controls (Esc)"
          onClick={() => liveSession.setState({ controlsOpen: false })}
        >
          <kbd>Esc</kbd>
          <Close />
        </button>
      </header>
      <div className="lo-controls-body">
        <h3>Listening</h3>
        <Button
          className={prefs.isPaused ? 'lo-button-amber' : ''}
          label={prefs.isPaused ? 'Resume listening' : 'Pause listening'}
          icon={prefs.isPaused ? <Play /> : <Pause />}
          hint={keys.cmdShift('L')}
          onClick={() => prefs.togglePause()}
        />
        <h3>Appearance</h3>
        <div className="lo-control-row">
          <span>Theme</span>
          <span className="lo-segmented">
            {(['dark', 'light'] as const).map((theme) => (
              <button
                key={theme}
                type="button"
                className={`lo-segment ${prefs.theme === theme ? 'lo-selected' : ''}`}
                aria-pressed={prefs.theme === theme}
                onClick={() => prefs.setTheme(theme)}
              >
                {theme === 'dark' ? 'Dark' : 'Light'}
              </button>
            ))}
          </span>
        </div>
        <div className="lo-control-row">
          <span>Background</span>
          <span>{Math.round(prefs.opacity)}%</span>
        </div>
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          aria-label="Background strength"
          className="lo-slider"
          value={prefs.opacity}
          disabled={opaque}
          onChange={(event) => prefs.setOpacity(Number(event.target.value))}
        />
        <div className="lo-faint">
          {opaque
            ? 'This desktop shows no transparency (no compositing manager runs): the background stays solid.'
            : 'Lower lets more of your screen show through.'}
        </div>
        <div className="lo-control-row">
          <span>Text size</span>
          <span className="lo-segmented">
            <button
              type="button"
              className="lo-segment"
              aria-label={`Smaller text (${keys.cmd('[')})`}
              onClick={() => overlayController.changeTextSize(-1)}
            >
              A−
            </button>
            <span className="lo-text-size">{textSize}</span>
            <button
              type="button"
              className="lo-segment"
              aria-label={`Larger text (${keys.cmd(']')})`}
              onClick={() => overlayController.changeTextSize(1)}
            >
              A+
            </button>
          </span>
        </div>
        <Button
          label="Move the overlay with arrow keys"
          icon={<Move />}
          hint={keys.cmdAlt('M')}
          onClick={() => liveSession.setState({ controlsOpen: false, moveMode: true })}
        />
        <h3>Keyboard shortcuts</h3>
        <h4>Answers</h4>
        <ShortcutList
          rows={[
            ['Answer the current question', keys.cmdAlt('A')],
            ['Answer while the overlay is active', 'Enter'],
            ['Read my screen', keys.cmdAlt('S')],
            ['System Design answer', keys.cmdAlt('4')],
            ['STAR Pattern answer', keys.cmdAlt('5')],
            ['Copy answer', keys.cmdShift('C')],
            ['Clear answer', keys.cmd('X')],
            ['Pin question', keys.cmdShift('P')],
            ['Scroll answer up / down', scroll],
            ['Previous / next question', history],
          ]}
        />
        <h4>Window</h4>
        <ShortcutList
          rows={[
            ['Large size', keys.cmdAlt('1')],
            ['Compact size', keys.cmdAlt('2')],
            ['Minimize to a bar', keys.cmdAlt('3')],
            ['Move the overlay', `${keys.cmdAlt('')}Arrows`],
            ['Click-through on / off', keys.cmdAlt('P')],
            ['Smaller / larger text', `${keys.cmd('[')} / ${keys.cmd(']')}`],
            ['Open controls', keys.cmd(',')],
          ]}
        />
        <h4>Session</h4>
        <ShortcutList
          rows={[
            ['Pause / resume listening', keys.cmdShift('L')],
            ['End session', keys.cmdShift('Q')],
          ]}
        />
      </div>
    </div>
  );
}
