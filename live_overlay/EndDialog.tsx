/** The end dialog: confirm, save the session, and only then close the overlay. */
import { LogoMark, Spinner } from './icons';
import { sessionEnd, useLiveSession } from './overlayPage';

export function EndDialog() {
  const { saving, saveError } = useLiveSession('saving', 'saveError');
  return (
    <div
      className="lo-modal-backdrop"
      data-no-drag
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) sessionEnd.closeEndDialog();
      }}
    >
      <div className="lo-end-dialog" role="dialog" aria-modal="true" aria-label="End this session?">
        <div className="lo-end-brand">
          <LogoMark />
          <span className="lo-wordmark">quillory</span>
        </div>
        <h2>End this session?</h2>
        <p>
          Your transcript, answers and screenshots are saved to History before the overlay closes.
        </p>
        {saveError && (
          <div className="lo-end-error" role="alert">
            Couldn’t save: {saveError}
          </div>
        )}
        <div className="lo-end-buttons">
          <button
            type="button"
            className="lo-button"
            disabled={saving}
            onClick={() => sessionEnd.closeEndDialog()}
          >
            Keep going
          </button>
          <button
            type="button"
            className="lo-button lo-button-primary"
            disabled={saving}
            onClick={() => void sessionEnd.saveAndEnd()}
          >
            {saving && <Spinner />}
            Save &amp; end
          </button>
        </div>
      </div>
    </div>
  );
}
