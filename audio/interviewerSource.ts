/**
 * Where the other party's audio comes from: a stream kept from the last capture, the device the
 * user saved, or the first input whose label says it carries the computer's output (a loopback).
 */
import type { LogSink } from './reconnect';

/** Labels (lower case) of inputs that carry system audio. */
export const LOOPBACK_KEYWORDS: readonly string[] = [
  'stereo mix',
  'what u hear',
  'loopback',
  'monitor of',
  'wave out',
  'virtual cable',
  'cable output',
  'system audio',
  'vb-audio',
  'voicemeeter',
  'speakers',
];

export const MICROPHONE_WORDS: readonly string[] = ['mic', 'microphone', 'array', 'input'];

export type PlatformName = 'linux' | 'macos' | 'windows' | 'unknown';

export function isLoopbackLabel(label: string): boolean {
  const lower = label.toLowerCase();
  return LOOPBACK_KEYWORDS.some((keyword) => lower.includes(keyword));
}

export function looksLikeMicrophone(label: string): boolean {
  const lower = label.toLowerCase();
  return MICROPHONE_WORDS.some((word) => lower.includes(word)) && !isLoopbackLabel(label);
}

/** What to do to get the other party's audio, worded for the platform in use. */
export function loopbackHint(platform: PlatformName): string {
  switch (platform) {
    case 'windows':
      return 'or enable "Stereo Mix" in Windows Sound Settings → Recording Devices.';
    case 'linux':
      return 'or let Quillory create a loopback source of your speakers (Settings → Audio).';
    case 'macos':
      return 'or install a loopback audio device that carries the system output.';
    default:
      return 'or set up an input device that carries the system output.';
  }
}

export interface InterviewerSourceDeps {
  media: Pick<MediaDevices, 'getUserMedia' | 'enumerateDevices'> | null;
  insideShell(): boolean;
  interviewerDeviceId(): string;
  platform(): PlatformName;
  /** A new stream of the given tracks (the platform's MediaStream constructor). */
  makeStream(tracks: MediaStreamTrack[]): MediaStream;
  log: LogSink;
}

/**
 * The other party's audio is opened as it plays. Echo cancellation, noise suppression and gain
 * control are made for a microphone (the call's own application has already processed this
 * audio), and with any of them on the engine reads the device in 10 ms pieces and runs its
 * processing on every one: about three percent of a core for this stream alone.
 */
export const SYSTEM_AUDIO_PROCESSING = {
  echoCancellation: false,
  noiseSuppression: false,
  autoGainControl: false,
} as const;

const liveAudio = (stream: MediaStream | null) =>
  stream?.getAudioTracks().filter((track) => track.readyState === 'live') ?? [];

export function createInterviewerSource(deps: InterviewerSourceDeps) {
  const { log } = deps;
  let retained: MediaStream | null = null;

  const openDevice = async (deviceId: string) => {
    const stream = await deps.media!.getUserMedia({
      audio: { deviceId: { exact: deviceId }, ...SYSTEM_AUDIO_PROCESSING },
    });
    retained = stream;
    return stream;
  };

  async function fromDevices(): Promise<MediaStream | null> {
    const devices = (await deps.media!.enumerateDevices()).filter((d) => d.kind === 'audioinput');
    log.info(
      '[Deepgram] Audio input devices:',
      devices.map((d) => `"${d.label || 'unlabeled'}" (${d.deviceId.slice(0, 8)}…)`).join(', '),
    );
    const savedId = deps.interviewerDeviceId();
    if (savedId) {
      const saved = devices.find((d) => d.deviceId === savedId);
      if (saved) {
        if (looksLikeMicrophone(saved.label)) {
          log.warn(
            '[Deepgram] Saved interviewer device looks like a microphone. Skipping it to avoid labeling your own mic as interviewer.',
          );
          return null;
        }
        log.info('[Deepgram] Using saved interviewer device:', saved.label);
        return openDevice(saved.deviceId);
      }
      log.warn('[Deepgram] Saved interviewer device not found, trying auto-detect…');
    }
    const loopback = devices.find(
      (d) =>
        d.deviceId !== 'default' && d.deviceId !== 'communications' && isLoopbackLabel(d.label),
    );
    if (loopback) {
      log.info('[Deepgram] Found loopback device:', loopback.label);
      return openDevice(loopback.deviceId);
    }
    log.warn(
      `[Deepgram] No system audio device found for interviewer capture. Go to Settings → Audio and select the correct device, ${loopbackHint(deps.platform())}`,
    );
    return null;
  }

  return {
    /** A stream of the other party's audio, or null when there is none to be had. */
    async acquire(): Promise<MediaStream | null> {
      const tracks = liveAudio(retained);
      if (tracks.length > 0) {
        return deps.makeStream(
          tracks.map((track) => {
            try {
              return track.clone();
            } catch {
              return track;
            }
          }),
        );
      }
      if (!deps.insideShell() || !deps.media) return null;
      try {
        return await fromDevices();
      } catch (error) {
        log.warn('[Deepgram] Could not acquire interviewer audio:', error);
        return null;
      }
    },
    /** Forgets the kept stream (its tracks are the caller's to stop). */
    forget() {
      retained = null;
    },
  };
}

export type InterviewerSource = ReturnType<typeof createInterviewerSource>;
