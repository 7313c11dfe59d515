// Speech recognition behind one small interface. The scripted recognizer releases the words of
// the next scripted utterance while speech audio comes in (tests that need exact words); the
// offline one (recognizers/sphinx.ts) really listens.

/** Measurements of one PCM frame. */
export interface FrameAnalysis {
  samples: number;
  /** RMS level in dBFS (-Infinity for digital silence). */
  levelDb: number;
  /** Whether the frame's energy counts as speech. */
  speech: boolean;
  /** Audio time of the frame's start and end in seconds since the stream began. */
  start: number;
  end: number;
}

export interface Hypothesis {
  words: string[];
  confidence: number;
}

export interface Recognizer {
  /** Takes every frame; returns the current utterance's hypothesis when it changed. */
  accept(pcm: Int16Array, frame: FrameAnalysis, inUtterance: boolean): Hypothesis | null;
  /** Ends the current utterance and gives its final text (null when nothing was heard). */
  finish(): Hypothesis | null | Promise<Hypothesis | null>;
  /** Utterances longer than this (seconds of speech) are cut into several finals. */
  readonly maxUtteranceSec?: number;
  /** The stream ended: release what the recognizer holds. */
  close?(): void;
}

export interface ScriptedUtterance {
  text: string;
  /** Speech audio needed per released word, ms (default 240). */
  msPerWord?: number;
  confidence?: number;
}

/** Queues of scripted utterances, by stream tag (the relay tags streams with the speaker). */
export class TranscriptScripts {
  private queues = new Map<string, ScriptedUtterance[]>();
  private loops = new Map<string, ScriptedUtterance[]>();

  set(tag: string, utterances: ScriptedUtterance[], loop = false): void {
    this.queues.set(tag, utterances.slice());
    if (loop) this.loops.set(tag, utterances.slice());
    else this.loops.delete(tag);
  }

  clear(): void {
    this.queues.clear();
    this.loops.clear();
  }

  take(tag: string | null): ScriptedUtterance | null {
    for (const key of tag ? [tag, 'default'] : ['default']) {
      let q = this.queues.get(key);
      if ((!q || q.length === 0) && this.loops.has(key)) {
        q = this.loops.get(key)!.slice();
        this.queues.set(key, q);
      }
      if (q && q.length) return q.shift()!;
    }
    return null;
  }

  pending(): Record<string, number> {
    return Object.fromEntries([...this.queues].map(([k, v]) => [k, v.length]));
  }
}

export class ScriptedRecognizer implements Recognizer {
  private current: {
    words: string[];
    msPerWord: number;
    confidence: number;
    speechMs: number;
    released: number;
  } | null = null;

  constructor(
    private scripts: TranscriptScripts,
    private tag: string | null,
  ) {}

  accept(_pcm: Int16Array, frame: FrameAnalysis, inUtterance: boolean): Hypothesis | null {
    if (!inUtterance) return null;
    if (!this.current) {
      const next = this.scripts.take(this.tag);
      const words = next ? next.text.split(/\s+/).filter(Boolean) : [];
      this.current = {
        words,
        msPerWord: next?.msPerWord ?? 240,
        confidence: next?.confidence ?? 0.97,
        speechMs: 0,
        released: 0,
      };
    }
    const c = this.current;
    if (frame.speech) c.speechMs += (frame.end - frame.start) * 1000;
    const due = Math.min(c.words.length, Math.floor(c.speechMs / c.msPerWord));
    if (due <= c.released) return null;
    c.released = due;
    return { words: c.words.slice(0, due), confidence: c.confidence };
  }

  finish(): Hypothesis | null {
    const c = this.current;
    this.current = null;
    if (!c || c.words.length === 0) return null;
    return { words: c.words, confidence: c.confidence };
  }
}
