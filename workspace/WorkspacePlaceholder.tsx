import { useEffect, useState } from 'react';
import { useDocuments, useHistory } from '../account/workspaceHooks';
import { DESKTOP_NAVIGATE_EVENT, listenToEvent } from '../overlay_windows/desktopBridge';

/** Stands in for the workspace screens until they are built. */
export function WorkspacePlaceholder() {
  const [screen, setScreen] = useState('home');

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
      <WorkspaceLists />
    </main>
  );
}

/** The signed-in user's sessions and documents, as plain lists until their screens exist. */
function WorkspaceLists() {
  const sessions = useHistory();
  const documents = useDocuments();
  return (
    <div className="workspace-lists">
      <section>
        <h2>Sessions</h2>
        <ul data-testid="session-list">
          {sessions.data.map((session) => (
            <li key={session.id} data-id={session.id}>
              {session.company} · {session.aiResponsesCount ?? 0} answers
            </li>
          ))}
        </ul>
      </section>
      <section>
        <h2>Documents</h2>
        <ul data-testid="document-list">
          {documents.data.map((doc) => (
            <li key={doc.id} data-id={doc.id}>
              {doc.title}
              {doc.isPrimary ? ' (primary)' : ''}
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
