// A private PulseAudio sound server for a test run, in its own folder and socket, with virtual
// devices fed by speech files: what the application hears as the microphone and as the other
// party's audio, without touching the machine's own sound system.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../../../services/test/wait.ts';
import { stopProcess } from './display';

export class PrivatePulse {
  private readonly players = new Set<ChildProcess>();

  private constructor(
    readonly folder: string,
    private readonly daemon: ChildProcess,
  ) {}

  /** The address clients are given in PULSE_SERVER. */
  get server(): string {
    return `unix:${join(this.folder, 'native')}`;
  }

  static async start(): Promise<PrivatePulse> {
    const folder = mkdtempSync(join(tmpdir(), 'quillory-pulse-'));
    const daemon = spawn(
      'pulseaudio',
      [
        '-n',
        '--daemonize=no',
        '--exit-idle-time=-1',
        '--disable-shm',
        `--load=module-native-protocol-unix socket=${join(folder, 'native')} auth-anonymous=1`,
      ],
      { env: { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder }, stdio: 'ignore' },
    );
    const pulse = new PrivatePulse(folder, daemon);
    await waitFor(
      'the sound server',
      () => pulse.pactl('info').includes('Server Name'),
      15000,
      100,
    );
    return pulse;
  }

  pactl(...args: string[]): string {
    return execFileSync('pactl', ['--server', this.server, ...args], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    }).trim();
  }

  /** Loads a module and answers its index, for `unload`. */
  load(module: string, ...args: string[]): string {
    return this.pactl('load-module', module, ...args);
  }

  unload(index: string): void {
    this.pactl('unload-module', index);
  }

  /** An output nobody hears; its monitor carries what is played to it. */
  nullSink(name: string): string {
    return this.load(
      'module-null-sink',
      `sink_name=${name}`,
      `sink_properties=device.description=${name}`,
    );
  }

  /** An input that records what is played to `sink`, under a label the web engine shows. */
  remapSource(sink: string, name: string, label: string): string {
    return this.load(
      'module-remap-source',
      `master=${sink}.monitor`,
      `source_name=${name}`,
      `source_properties=device.description=${label}`,
    );
  }

  /**
   * Takes an input away as an unplugged device goes: its recordings end (the server would
   * otherwise move them to another input), then the input itself.
   */
  unplugSource(name: string, module: string): void {
    const index = this.pactl('list', 'short', 'sources')
      .split('\n')
      .find((line) => line.split('\t')[1] === name)
      ?.split('\t')[0];
    for (const line of this.pactl('list', 'short', 'source-outputs').split('\n')) {
      const [output, source] = line.split('\t');
      if (output && source === index) {
        execFileSync('pacmd', ['kill-source-output', output], {
          env: { ...process.env, PULSE_RUNTIME_PATH: join(this.folder, 'pulse') },
          stdio: 'ignore',
        });
      }
    }
    this.unload(module);
  }

  /**
   * The server's description of each recording (`source-outputs`) or playback (`sink-inputs`)
   * stream that `application` opened, one block of `pactl list` text each.
   */
  streams(kind: 'source-outputs' | 'sink-inputs', application: string): string[] {
    return this.pactl('list', kind)
      .split(/^(?:Source Output|Sink Input) #/m)
      .filter((block) => block.includes(`application.name = "${application}"`));
  }

  /** Names of the inputs the server has now. */
  sources(): string[] {
    return this.pactl('list', 'short', 'sources')
      .split('\n')
      .map((line) => line.split('\t')[1] ?? '')
      .filter(Boolean);
  }

  /** Plays a sound file to `sink` in real time; resolves when it has been played. */
  play(sink: string, file: string): Promise<void> {
    const player = spawn('paplay', ['--server', this.server, `--device=${sink}`, file], {
      stdio: 'ignore',
    });
    this.players.add(player);
    return new Promise((resolve, reject) => {
      player.once('exit', (code) => {
        this.players.delete(player);
        if (code === 0) resolve();
        else reject(new Error(`paplay to ${sink} ended with ${code}`));
      });
    });
  }

  async stop(): Promise<void> {
    for (const player of this.players) player.kill();
    await stopProcess(this.daemon);
    rmSync(this.folder, { recursive: true, force: true });
  }
}

/** A speech file: espeak-ng's voice (level and framing checks) or festival's natural "slt". */
export function speechFile(
  folder: string,
  name: string,
  text: string,
  voice: 'espeak' | 'slt',
): string {
  const file = join(folder, `${name}.wav`);
  if (voice === 'espeak') execFileSync('espeak-ng', ['-w', file, text]);
  else
    execFileSync('text2wave', ['-eval', '(voice_cmu_us_slt_arctic_hts)', '-o', file], {
      input: text,
    });
  return file;
}
