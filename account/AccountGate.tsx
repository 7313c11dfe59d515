import { useEffect, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { pageSession, signOutOfPage, startPageAccount } from './pageAccount';
import { SignInScreen } from './SignInScreen';
import { useCurrentUser, useDocuments, WorkspaceRealtimeSync } from './workspaceHooks';

/** The main window: the sign-in screen until a user is signed in, then the workspace. */
export function AccountGate({ children }: { children: ReactNode }) {
  const { known, userId } = useStore(pageSession);
  useEffect(() => startPageAccount({ keepsState: false }), []);
  return (
    <>
      <WorkspaceRealtimeSync />
      {userId ? (
        <>
          <AccountBar />
          {children}
        </>
      ) : (
        <SignInScreen ready={known} />
      )}
    </>
  );
}

function AccountBar() {
  const { user } = useCurrentUser();
  return (
    <header className="account-bar">
      <span data-testid="account-name">{user ? user.name : '…'}</span>
      <button type="button" onClick={() => void signOutOfPage()}>
        Sign out
      </button>
    </header>
  );
}

/**
 * The live overlay's account: its change channel, and a notice when the session ended while it
 * runs. The overlay is never reloaded for that, so nothing it holds is lost.
 */
export function OverlayAccount({ children }: { children: ReactNode }) {
  const lost = useStore(pageSession, (s) => s.lostWhileKept);
  useEffect(() => startPageAccount({ keepsState: true }), []);
  return (
    <>
      <WorkspaceRealtimeSync />
      {lost && (
        <p className="overlay-session-lost" role="alert" data-testid="overlay-session-lost">
          Your session has ended. Sign in again in the main window; this session stays here until it
          is saved.
        </p>
      )}
      <PrimaryResumeLine />
      {children}
    </>
  );
}

/** Which résumé the live session's answers are grounded on, kept current from the change feed. */
function PrimaryResumeLine() {
  const userId = useStore(pageSession, (s) => s.userId);
  const { data } = useDocuments({ type: 'resume', enabled: userId !== null });
  const primary = data.find((doc) => doc.isPrimary);
  if (!userId) return null;
  return (
    <p className="overlay-grounding" data-testid="overlay-grounding">
      {primary ? `Résumé: ${primary.title}` : 'No résumé selected'}
    </p>
  );
}
