/**
 * The dialog that asks for microphone and screen access. It keeps both states fresh, asks by
 * itself once per opening where the system can still prompt, and reports "granted" on its own as
 * soon as everything it needs is there.
 */
import * as Dialog from '@radix-ui/react-dialog';
import { Loader2, Mic, MonitorUp, ShieldCheck } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Pill, type Tone } from '../ui/blocks';
import type { PermissionAccess, PermissionState } from './permissionAccess';
import { screenStateFrom } from './permissionAccess';
import type { PromptOutcome, PromptRequest } from './permissionPrompt';
import {
  automaticRequest,
  dialogRows,
  usePermissionStates,
  type AutomaticMarks,
  type Timers,
} from './permissionStates';
import './profile.css';

type Row = 'mic' | 'screen';

const PILLS: Record<PermissionState, { label: string; tone: Tone }> = {
  granted: { label: 'Granted', tone: 'positive' },
  denied: { label: 'Blocked', tone: 'danger' },
  checking: { label: 'Checking', tone: 'neutral' },
  unsupported: { label: 'Not required', tone: 'neutral' },
  prompt: { label: 'Needed', tone: 'warning' },
};

/** The shell answers "unsupported" for the microphone when the system has no input to record. */
const NO_MICROPHONE = { label: 'No microphone', tone: 'warning' } as const;

export interface PermissionDialogProps {
  /** The opening's texts; closed when null. */
  request: PromptRequest | null;
  onOutcome(outcome: PromptOutcome): void;
  access: PermissionAccess;
  timers?: Timers;
  /** Extra help under the rows (the other party's audio where the shell can set it up). */
  help?: ReactNode;
}

export function PermissionDialog({ request, onOutcome, ...rest }: PermissionDialogProps) {
  return (
    <Dialog.Root
      open={request !== null}
      onOpenChange={(next) => {
        if (!next) onOutcome('cancel');
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="ws-dialog-backdrop" />
        <Dialog.Content className="ws-dialog permission-dialog" data-testid="permission-dialog">
          {request && <PermissionBody request={request} onOutcome={onOutcome} {...rest} />}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** One opening: its states are read afresh, and its automatic requests are made once. */
function PermissionBody({
  request,
  onOutcome,
  access,
  timers,
  help,
}: PermissionDialogProps & { request: PromptRequest }) {
  const { states, apply, refresh, recheckAfterSettings } = usePermissionStates(access, timers);
  const [busy, setBusy] = useState(false);
  const marks = useRef<AutomaticMarks>({ mic: false, screen: false });
  const { showScreen, allowed } = dialogRows(states, request.requireScreen, access.insideShell());

  useEffect(() => {
    if (allowed) onOutcome('granted');
  }, [allowed, onOutcome]);

  const requestMic = async () => {
    setBusy(true);
    try {
      const { granted } = await access.requestMic();
      apply({ mic: granted ? 'granted' : await access.micState() });
    } finally {
      setBusy(false);
    }
  };

  const openSettings = async (row: Row) => {
    await (row === 'mic' ? access.openMicSettings() : access.openScreenSettings());
    recheckAfterSettings();
  };

  const requestScreen = async ({ openSettingsOnRefusal }: { openSettingsOnRefusal: boolean }) => {
    setBusy(true);
    let state: PermissionState;
    try {
      state = screenStateFrom({ state: await access.requestScreen() });
      apply({ screen: state });
    } finally {
      setBusy(false);
    }
    if (openSettingsOnRefusal && state !== 'granted') await openSettings('screen');
  };

  useEffect(() => {
    const next = automaticRequest(states, showScreen, marks.current, busy);
    if (next === null) return;
    marks.current = { ...marks.current, [next]: true };
    if (next === 'mic') void requestMic();
    else void requestScreen({ openSettingsOnRefusal: false });
    // The requests read the latest access and states through their own closures.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [states, showScreen, busy]);

  const row = (kind: Row) => {
    const state = states[kind];
    const noMicrophone = kind === 'mic' && state === 'unsupported';
    const pill = noMicrophone ? NO_MICROPHONE : PILLS[state];
    const actionable = state === 'prompt' || state === 'denied' || noMicrophone;
    return (
      <li className="permission-row" data-testid={`permission-row-${kind}`}>
        <span className="permission-row-icon" aria-hidden="true">
          {kind === 'mic' ? <Mic size={16} /> : <MonitorUp size={16} />}
        </span>
        <div className="permission-row-body">
          <div className="permission-row-title">
            {kind === 'mic' ? 'Microphone' : 'Screenshot access'}
            <Pill tone={pill.tone}>{pill.label}</Pill>
          </div>
          <p>
            {kind === 'mic'
              ? 'Captures your voice so the assistant can transcribe the room.'
              : 'Lets the assistant read the shared screen for coding questions.'}
          </p>
          {noMicrophone && (
            <p className="permission-row-hint" data-testid="no-microphone-help">
              No microphone is connected. Plug in a headset or USB microphone (or choose one as the
              input in the sound settings), then press Recheck.
            </p>
          )}
          {actionable && (
            <div className="permission-row-actions">
              {state === 'prompt' && (
                <button
                  type="button"
                  className="ws-button ws-button-accent"
                  disabled={busy}
                  onClick={() =>
                    void (kind === 'mic'
                      ? requestMic()
                      : requestScreen({ openSettingsOnRefusal: true }))
                  }
                >
                  {busy && <Loader2 className="ws-spin" size={14} aria-hidden="true" />}
                  {busy ? 'Requesting...' : 'Allow'}
                </button>
              )}
              <button type="button" className="ws-button" onClick={() => void openSettings(kind)}>
                Open System Settings
              </button>
            </div>
          )}
        </div>
      </li>
    );
  };

  return (
    <>
      <span className="ws-eyebrow">Permissions</span>
      <Dialog.Title className="ws-dialog-title">{request.title}</Dialog.Title>
      <Dialog.Description className="ws-dialog-description">
        {request.description}
      </Dialog.Description>
      <ul className="permission-rows">
        {row('mic')}
        {showScreen && row('screen')}
      </ul>
      <p className="permission-note">
        <ShieldCheck size={14} aria-hidden="true" />
        Nothing is recorded or uploaded until you start a live session.
      </p>
      {help}
      <div className="ws-dialog-buttons">
        <button type="button" className="ws-button" onClick={() => void refresh()}>
          Recheck
        </button>
        <button type="button" className="ws-button" onClick={() => onOutcome('cancel')}>
          Not now
        </button>
        <button
          type="button"
          className="ws-button ws-button-accent"
          disabled={!allowed}
          onClick={() => onOutcome('granted')}
        >
          Continue
        </button>
      </div>
    </>
  );
}
