/** Small stand-ins for media capture and Web Audio, enough to drive the capture controller. */
export class FakeTrack extends EventTarget {
  readyState: 'live' | 'ended' = 'live';
  readonly kind = 'audio';
  constructor(readonly deviceId: string) {
    super();
  }
  stop(): void {
    this.readyState = 'ended';
  }
  clone(): FakeTrack {
    return new FakeTrack(this.deviceId);
  }
  /** The device went away: "ended" fires (a stop by the page does not fire it). */
  unplug(): void {
    this.readyState = 'ended';
    this.dispatchEvent(new Event('ended'));
  }
}

export class FakeStream {
  constructor(readonly tracks: FakeTrack[]) {}
  getTracks(): FakeTrack[] {
    return this.tracks;
  }
  getAudioTracks(): FakeTrack[] {
    return this.tracks;
  }
}

export class FakeNode {
  outputs: FakeNode[] = [];
  constructor(
    readonly kind: string,
    readonly context: FakeContext,
  ) {}
  connect(node: FakeNode): FakeNode {
    this.outputs.push(node);
    return node;
  }
  disconnect(): void {
    this.outputs = [];
  }
}

export class FakeWorkletNode extends FakeNode {
  port: { onmessage: ((event: { data: ArrayBuffer }) => void) | null } = { onmessage: null };
}

export class FakeScriptNode extends FakeNode {
  onaudioprocess: ((event: unknown) => void) | null = null;
  /** Runs one callback with `samples` as channel 0. */
  render(samples: Float32Array): Float32Array {
    const output = new Float32Array(samples.length).fill(0.7);
    this.onaudioprocess?.({
      inputBuffer: { getChannelData: () => samples },
      outputBuffer: { getChannelData: () => output },
    });
    return output;
  }
}

export class FakeContext {
  static all: FakeContext[] = [];
  state: 'running' | 'suspended' | 'closed' = 'suspended';
  readonly destination = new FakeNode('destination', this);
  readonly nodes: FakeNode[] = [];
  modulesLoaded: string[] = [];
  failModule = false;
  audioWorklet = {
    addModule: async (url: string) => {
      if (this.failModule) throw new Error('module refused');
      this.modulesLoaded.push(url);
    },
  };

  constructor(
    readonly sampleRate: number,
    readonly latencyHint?: number,
  ) {
    FakeContext.all.push(this);
  }
  async resume(): Promise<void> {
    this.state = 'running';
  }
  async close(): Promise<void> {
    this.state = 'closed';
  }
  private add<T extends FakeNode>(node: T): T {
    this.nodes.push(node);
    return node;
  }
  createMediaStreamSource(stream: FakeStream): FakeNode {
    return Object.assign(this.add(new FakeNode('source', this)), { stream });
  }
  createGain(): FakeNode & { gain: { value: number } } {
    return Object.assign(this.add(new FakeNode('gain', this)), { gain: { value: 1 } });
  }
  createScriptProcessor(): FakeScriptNode {
    return this.add(new FakeScriptNode('script', this));
  }
  createWorklet(): FakeWorkletNode {
    return this.add(new FakeWorkletNode('worklet', this));
  }
  /** The first node of a kind. */
  node<T extends FakeNode = FakeNode>(kind: string): T | undefined {
    return this.nodes.find((n) => n.kind === kind) as T | undefined;
  }
}

export interface FakeDevice {
  deviceId: string;
  label: string;
}

export class FakeMedia extends EventTarget {
  devices: FakeDevice[] = [{ deviceId: 'default', label: 'Default' }];
  micError: Error | null = null;
  /** Resolves the next microphone request only when released (a slow permission prompt). */
  holdMic = false;
  private heldMic: (() => void) | null = null;
  requests: MediaStreamConstraints[] = [];
  streams: FakeStream[] = [];

  async getUserMedia(constraints: MediaStreamConstraints): Promise<FakeStream> {
    this.requests.push(constraints);
    const audio = constraints.audio as { deviceId?: { exact: string } };
    const deviceId = audio.deviceId?.exact ?? 'mic';
    if (deviceId === 'mic') {
      if (this.holdMic) await new Promise<void>((resolve) => (this.heldMic = resolve));
      if (this.micError) throw this.micError;
    }
    const stream = new FakeStream([new FakeTrack(deviceId)]);
    this.streams.push(stream);
    return stream;
  }
  releaseMic(): void {
    this.heldMic?.();
  }
  async enumerateDevices(): Promise<MediaDeviceInfo[]> {
    return this.devices.map((d) => ({ ...d, kind: 'audioinput', groupId: '' }) as MediaDeviceInfo);
  }
  changeDevices(): void {
    this.dispatchEvent(new Event('devicechange'));
  }
}
