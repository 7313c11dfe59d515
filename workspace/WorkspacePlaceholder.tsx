import { useEffect, useState } from 'react';
import {
  DESKTOP_NAVIGATE_EVENT,
  launchLiveOverlay,
  listenToEvent,
} from '../overlay_windows/desktopBridge';

/** Stands in for the workspace screens until they are built. */
export function WorkspacePlaceholder() {
  const [screen, setScreen] = useState('home');
  const [message, setMessage] = useState('');

  useEffect(
    () =>
      listenToEvent(DESKTOP_NAVIGATE_EVENT, (payload) => {
        const next = (payload as { screen?: unknown } | null)?.screen;
        if (typeof next === 'string') setScreen(next);
      }),
    [],
  );

  return (
    <main className="workspace-placeholder" data-testid="workspace-placeholder">
      <h1>Quillory</h1>
      <p>Your workspace is being prepared.</p>
      <p data-testid="workspace-screen">{screen}</p>
      <button
        type="button"
        onClick={() => {
          setMessage('');
          void launchLiveOverlay().then((ok) => {
            if (!ok) setMessage('The live overlay could not be opened.');
          });
        }}
      >
        Open live overlay
      </button>
      {message && <p role="alert">{message}</p>}
    </main>
  );
}
