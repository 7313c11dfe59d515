import { getPublicWebUrl } from '../answers/apiClient';
import { openExternal } from '../overlay_windows/desktopBridge';
import './account.css';

export const SIGN_IN_PAGE_PATH = '/login?source=desktop';

/** The main window while nobody is signed in: sign-in happens in the user's browser. */
export function SignInScreen({ ready }: { ready: boolean }) {
  return (
    <main className="sign-in" data-testid="sign-in-screen">
      <div className="sign-in__column">
        <div className="sign-in__mark" aria-hidden="true" />
        <p className="sign-in__eyebrow">
          <span className="sign-in__pulse" aria-hidden="true" />
          invisible interview intelligence
        </p>
        <h1 className="sign-in__heading">
          They think.
          <br />
          You know <em>everything</em>.
        </h1>
        <p className="sign-in__lead">
          Sign in through your browser. The session hands straight back to this window.
        </p>
        <button
          type="button"
          className="sign-in__button"
          disabled={!ready}
          onClick={() => void openExternal(`${getPublicWebUrl()}${SIGN_IN_PAGE_PATH}`)}
        >
          Continue in browser <span aria-hidden="true">↗</span>
        </button>
        <p className="sign-in__status" data-ready={ready}>
          <span className="sign-in__dot" aria-hidden="true" />
          {ready ? 'ready — opens your default browser' : 'checking for an existing session…'}
        </p>
        <dl className="sign-in__facts">
          <div>
            <dt>capture</dt>
            <dd>absent</dd>
          </div>
          <div>
            <dt>first token</dt>
            <dd>~300 ms</dd>
          </div>
          <div>
            <dt>memory</dt>
            <dd>whole round</dd>
          </div>
        </dl>
      </div>
    </main>
  );
}
