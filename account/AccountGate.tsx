import { useEffect, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { useNavigation } from '../workspace/navigation';
import { startPageNavigation } from '../workspace/pageNavigation';
import { AUTH_COMPLETE_EVENT } from './deepLinkHandoff';
import { pageSession, startPageAccount } from './pageAccount';
import { SignInScreen } from './SignInScreen';
import { useDocuments, WorkspaceRealtimeSync } from './workspaceHooks';

/**
 * Hands the page's sign-in reports to the navigation: a session leaves the sign-in screen for the
 * screen the address asked for, no session shows the sign-in screen.
 */
function followSignIn(): () => void {
  let reported: string | null | undefined;
  const report = () => {
    const { known, userId } = pageSession.getState();
    if (!known || userId === reported) return;
    reported = userId;
    useNavigation.getState().sessionReported(userId !== null);
  };
  const authCompleted = () => useNavigation.getState().authCompleted();
  const stop = pageSession.subscribe(report);
  window.addEventListener(AUTH_COMPLETE_EVENT, authCompleted);
  report();
  return () => {
    stop();
    window.removeEventListener(AUTH_COMPLETE_EVENT, authCompleted);
  };
}

/** The main window: the sign-in screen while the navigation is on "login", else the workspace. */
export function AccountGate({ children }: { children: ReactNode }) {
  const onSignIn = useNavigation((s) => s.screen === 'login');
  const known = useNavigation((s) => s.sessionKnown);
  useEffect(followSignIn, []);
  useEffect(() => startPageAccount({ keepsState: false }), []);
  useEffect(startPageNavigation, []);
  return (
    <>
      <WorkspaceRealtimeSync />
      {onSignIn ? <SignInScreen ready={known} /> : children}
    </>
  );
}

/**
 * The live overlay's account: its change channel. What the overlay shows of the account (the
 * notices below) it draws inside its own surface, which covers the whole window.
 */
export function OverlayAccount({ children }: { children: ReactNode }) {
  useEffect(() => startPageAccount({ keepsState: true }), []);
  return (
    <>
      <WorkspaceRealtimeSync />
      {children}
    </>
  );
}

/** A notice when the session ended while the overlay runs: it is never reloaded for that. */
export function OverlaySessionLost() {
  const lost = useStore(pageSession, (s) => s.lostWhileKept);
  if (!lost) return null;
  return (
    <p className="overlay-session-lost" role="alert" data-testid="overlay-session-lost">
      Your session has ended. Sign in again in the main window; this session stays here until it is
      saved.
    </p>
  );
}

/** Which résumé the live session's answers are grounded on, kept current from the change feed. */
export function PrimaryResumeLine() {
  const userId = useStore(pageSession, (s) => s.userId);
  const { data } = useDocuments({ type: 'resume', enabled: userId !== null });
  const primary = data.find((doc) => doc.isPrimary);
  if (!userId) return null;
  return (
    <span className="overlay-grounding" data-testid="overlay-grounding">
      {primary ? `Résumé: ${primary.title}` : 'No résumé selected'}
    </span>
  );
}
