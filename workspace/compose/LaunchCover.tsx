/**
 * What the main window shows of a launch: the cover over everything while the overlay opens,
 * and the last launch's failure, which stays until the user dismisses it.
 */
import { AlertTriangle } from 'lucide-react';
import { createPortal } from 'react-dom';
import { useLaunchState } from './pageLaunch';

export function LaunchCover() {
  const launching = useLaunchState((s) => s.launching);
  return createPortal(
    <div
      className={launching ? 'bf-cover bf-cover-shown' : 'bf-cover'}
      aria-hidden={!launching}
      data-testid="launch-cover"
    >
      <img className="bf-cover-logo" src="./logo-icon.svg" width={58} height={58} alt="" />
      <p className="bf-cover-title">
        Going <em className="ws-accent-word">invisible.</em>
      </p>
      <p className="bf-cover-text">
        Opening the live overlay and priming your context. The main window tucks itself away.
      </p>
    </div>,
    document.body,
  );
}

export function LaunchErrorBanner() {
  const error = useLaunchState((s) => s.error);
  const dismiss = useLaunchState((s) => s.dismissError);
  if (!error) return null;
  return (
    <div className="bf-error bf-launch-error" role="alert" data-testid="launch-error">
      <AlertTriangle size={15} aria-hidden="true" />
      <span>{error}</span>
      <button type="button" className="ws-button" onClick={dismiss}>
        Dismiss
      </button>
    </div>
  );
}
