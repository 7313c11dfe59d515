import { useEffect, useState } from 'react';
import { createBackendClient } from '../../account/authClient';
import { authDeepLink, findHandOffTokens, SUCCESS_PAGE_TEXTS } from '../../account/handoffPages';
import { buildSettings } from '../../common/buildSettings';
import { mountPage } from '../../common/mountPage';

/**
 * The query is read and the page's own address replaced before anything else runs, so the
 * browser's history never holds the tokens.
 */
const query = new URLSearchParams(window.location.search);
if (window.location.search) {
  window.history.replaceState(window.history.state, '', window.location.pathname);
}

type PageState =
  { kind: 'loading'; message: string } | { kind: 'success' } | { kind: 'error'; message: string };

function Success() {
  const [state, setState] = useState<PageState>({
    kind: 'loading',
    message: SUCCESS_PAGE_TEXTS.linking,
  });
  useEffect(() => {
    const client = createBackendClient({ settings: buildSettings, insideShell: false });
    const getSession = async () => {
      const { data, error } = await client.auth.getSession();
      return { session: data.session, error };
    };
    const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
    findHandOffTokens(query, getSession, sleep)
      .then((tokens) => {
        if (!tokens) {
          setState({ kind: 'error', message: SUCCESS_PAGE_TEXTS.notSignedIn });
          return;
        }
        setState({ kind: 'loading', message: SUCCESS_PAGE_TEXTS.returning });
        window.location.assign(authDeepLink(tokens));
        setState({ kind: 'success' });
      })
      .catch((error: unknown) => {
        const own = (error as { message?: unknown } | null)?.message;
        const message = typeof own === 'string' ? own : '';
        setState({ kind: 'error', message: message || SUCCESS_PAGE_TEXTS.fetchFailed });
      });
  }, []);

  if (state.kind === 'loading') {
    return (
      <main className="hand-off" data-state="loading">
        <div className="hand-off__spinner" aria-hidden="true" />
        <h1>Almost there</h1>
        <p>{state.message}</p>
      </main>
    );
  }
  if (state.kind === 'success') {
    return (
      <main className="hand-off" data-state="success">
        <div aria-hidden="true">✓</div>
        <h1>Authentication successful</h1>
        <p>You can close this window and return to the desktop app.</p>
      </main>
    );
  }
  return (
    <main className="hand-off" data-state="error">
      <div aria-hidden="true">✕</div>
      <h1>Could not link account</h1>
      <p>{state.message}</p>
      <a href="/login?source=desktop">Sign in again</a>
    </main>
  );
}

mountPage(<Success />);
