import { useEffect } from 'react';
import { desktopLoginUrl } from '../../account/handoffPages';
import { getPublicWebUrl } from '../../answers/apiClient';
import { mountPage } from '../../common/mountPage';
import { isDesktop } from '../../overlay_windows/desktopBridge';

const FALLBACK_LINK = '/login?source=desktop';

// The page's query is there from the start, so the target is known before the first paint.
const target = desktopLoginUrl(
  isDesktop() ? getPublicWebUrl() : window.location.origin,
  new URLSearchParams(window.location.search).get('redirect'),
);

/** Sends the browser on to the website's sign-in, passing the redirect along. */
function DesktopAuth() {
  useEffect(() => window.location.replace(target), []);
  return (
    <main className="hand-off">
      <h1>Desktop sign-in</h1>
      <p>
        Redirecting to login… <a href={FALLBACK_LINK}>Click here if you are not redirected</a>
      </p>
    </main>
  );
}

document.title = 'Desktop sign-in';
mountPage(<DesktopAuth />);
