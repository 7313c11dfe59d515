import { mountPage } from '../../common/mountPage';

/**
 * The sign-in hands its tokens to this page in the query. They are taken and the page's own
 * address replaced before anything else runs, so the browser's history never holds them.
 */
function takeHandOffTokens(): { accessToken: string; refreshToken: string } | null {
  const query = new URLSearchParams(window.location.search);
  const accessToken = query.get('access_token') ?? query.get('token');
  const refreshToken = query.get('refresh_token') ?? '';
  if (window.location.search)
    window.history.replaceState(window.history.state, '', window.location.pathname);
  return accessToken ? { accessToken, refreshToken } : null;
}

const tokens = takeHandOffTokens();

mountPage(
  <main>
    <h1>You are signed in</h1>
    <p>You can return to Quillory.</p>
  </main>,
);

if (tokens) {
  window.location.assign(
    `quillory://auth?access_token=${encodeURIComponent(tokens.accessToken)}&refresh_token=${encodeURIComponent(tokens.refreshToken)}`,
  );
}
