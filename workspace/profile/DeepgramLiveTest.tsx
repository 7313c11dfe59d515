/**
 * The speaking test on the settings screen: start, watch the recognised lines, stop. Leaving the
 * screen stops a running test.
 */
import { Loader2, Mic, Square } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { micPermissions, transcriptionClient } from '../../audio/liveCapture';
import { MIC_GRANTED_KEY } from '../../audio/micPermission';
import { liveRuntime } from '../../common/liveRuntime';
import { localPersistedStorage } from '../../common/persistedStorage';
import { createSpeakingTest, transcriptText, type SpeakingTest } from './speakingTest';

function pageSpeakingTest(): SpeakingTest {
  return createSpeakingTest({
    insideShell: micPermissions.isDesktopRuntime,
    requestMic: micPermissions.requestDesktopMicGrantDetailed,
    getUserMedia: (constraints) => {
      if (!navigator.mediaDevices)
        throw new Error('Microphone API is unavailable in this runtime.');
      return navigator.mediaDevices.getUserMedia(constraints);
    },
    rememberMicGrant: (granted) => {
      if (granted) localPersistedStorage.setItem(MIC_GRANTED_KEY, '1');
      else localPersistedStorage.removeItem(MIC_GRANTED_KEY);
    },
    createContext: (sampleRate) => new AudioContext({ sampleRate }),
    openSocket: () =>
      transcriptionClient().createLiveTranscribeSocket('settings-test', [], { lowLatency: false }),
    timers: liveRuntime,
  });
}

export function DeepgramLiveTest({ create = pageSpeakingTest }: { create?: () => SpeakingTest }) {
  const [test] = useState(create);
  const state = useStore(test.store);
  useEffect(() => () => test.stop({ byUser: false }), [test]);
  const { status, error } = state;

  return (
    <div className="speaking-test" data-testid="speaking-test">
      <div className="speaking-test-controls">
        <button
          type="button"
          className={
            status === 'listening' ? 'ws-button ws-button-danger' : 'ws-button ws-button-accent'
          }
          onClick={() => test.toggle()}
        >
          {status === 'connecting' ? (
            <>
              <Loader2 className="ws-spin" size={14} aria-hidden="true" />
              Connecting…
            </>
          ) : status === 'listening' ? (
            <>
              <Square size={14} aria-hidden="true" />
              Stop test
            </>
          ) : (
            <>
              <Mic size={14} aria-hidden="true" />
              Start speaking test
            </>
          )}
        </button>
        {status === 'listening' && (
          <span className="profile-positive-text">Listening… speak a short phrase.</span>
        )}
      </div>
      {error && (
        <p className="profile-error-box" role="alert" data-testid="speaking-test-error">
          {error}
        </p>
      )}
      <label className="profile-field">
        <span>Transcript</span>
        <textarea
          className="speaking-test-transcript"
          readOnly
          value={transcriptText(state)}
          data-testid="speaking-test-transcript"
        />
      </label>
    </div>
  );
}
