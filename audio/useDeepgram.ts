/**
 * `useDeepgram`: registers a component as a user of the window's capture controller. Capture
 * runs while the user is enabled, owns the window's capture and the interview store records.
 */
import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { CaptureController, CaptureOptions, CaptureUser } from './captureController';

export interface RecordingSource {
  getState(): { audio: { isRecording: boolean } };
  subscribe(listener: () => void): () => void;
}

export function createUseDeepgram(controller: () => CaptureController, store: RecordingSource) {
  const isRecording = () => store.getState().audio.isRecording;

  return function useDeepgram(enabled = true, options: CaptureOptions = {}) {
    const recording = useSyncExternalStore(store.subscribe, isRecording, isRecording);
    const user = useRef<CaptureUser | null>(null);
    const { lowLatency, rawCandidateMic, exclusiveOwner } = options;

    useEffect(() => {
      const registered = controller().register({ lowLatency, rawCandidateMic, exclusiveOwner });
      user.current = registered;
      return () => {
        registered.dispose();
        user.current = null;
      };
    }, [lowLatency, rawCandidateMic, exclusiveOwner]);

    useEffect(() => {
      user.current?.update(enabled, recording);
    }, [enabled, recording, lowLatency, rawCandidateMic, exclusiveOwner]);

    return { isRecording: enabled && recording };
  };
}
