/**
 * The other party's audio where the shell can set it up (Linux): whether the loopback source of
 * the speakers' output exists, and making it at the user's request.
 */
import { Headphones, Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { LoopbackOutcome, LoopbackSource } from '../../audio/loopbackHelp';

export interface LoopbackControls {
  status(): Promise<LoopbackOutcome<LoopbackSource>>;
  create(): Promise<LoopbackOutcome<LoopbackSource>>;
}

export function InterviewerAudioHelp({ loopback }: { loopback: LoopbackControls }) {
  const [source, setSource] = useState<LoopbackSource | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);

  const take = (outcome: LoopbackOutcome<LoopbackSource>) => {
    if (outcome.ok) {
      setSource(outcome.value);
      setError(null);
    } else {
      setError(outcome.error);
    }
  };

  useEffect(() => {
    let current = true;
    void loopback.status().then((outcome) => current && take(outcome));
    return () => {
      current = false;
    };
  }, [loopback]);

  const create = async () => {
    setWorking(true);
    try {
      take(await loopback.create());
    } finally {
      setWorking(false);
    }
  };

  return (
    <section className="interviewer-audio-help" data-testid="interviewer-audio-help">
      <div className="permission-row-title">
        <Headphones size={14} aria-hidden="true" />
        Interviewer audio
      </div>
      {source?.exists ? (
        <p>
          Ready: “{source.label}” carries what your speakers play. Choose it as the interviewer’s
          input when the live overlay asks.
        </p>
      ) : (
        <>
          <p>
            Quillory hears the other party through a loopback of your speakers’ output. Set it up
            once; it stays until you remove it in your sound settings.
          </p>
          <button
            type="button"
            className="ws-button"
            disabled={working}
            onClick={() => void create()}
          >
            {working && <Loader2 className="ws-spin" size={14} aria-hidden="true" />}
            Set up interviewer audio
          </button>
        </>
      )}
      {error && <p className="permission-row-hint profile-danger-text">{error}</p>}
    </section>
  );
}
