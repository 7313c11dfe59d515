import { describe, expect, it } from 'vitest';
import { fixedCapabilities, NEUTRAL_CAPABILITIES } from './platformCapabilities';
import { createNativeCommands } from './nativeCommands';
import { createShellTransport, type QuilloryBridge } from './shellTransport';

/** A shell whose download operations keep the parts they receive; `failOn` refuses one. */
function downloadShell(failOn?: string) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const parts: string[] = [];
  const bridge: QuilloryBridge = {
    invoke: async (name, args = {}) => {
      calls.push({ name, args });
      if (name === failOn) throw `${name} refused`;
      if (name === 'download.begin') return 7;
      if (name === 'download.append') parts.push(String(args.data));
      if (name === 'download.finish') return '/home/u/Downloads/report.pdf';
      return null;
    },
    emit: async () => {},
    emitTo: async () => {},
    listen: async () => () => {},
  };
  const transport = createShellTransport({ bridge: () => bridge, onFailure: () => {} });
  const commands = createNativeCommands(transport, fixedCapabilities(NEUTRAL_CAPABILITIES));
  return { commands, calls, parts };
}

describe('saveDownload', () => {
  it('sends the bytes in parts and answers the saved path', async () => {
    const { commands, calls, parts } = downloadShell();
    const bytes = new Uint8Array(10).map((_, i) => i * 25);
    const saved = await commands.saveDownload('report.pdf', bytes, 4);
    expect(saved).toEqual({ ok: true, value: '/home/u/Downloads/report.pdf' });
    expect(calls.map((c) => c.name)).toEqual([
      'download.begin',
      'download.append',
      'download.append',
      'download.append',
      'download.finish',
    ]);
    expect(calls[0]!.args).toEqual({ fileName: 'report.pdf' });
    const joined = Buffer.concat(parts.map((p) => Buffer.from(p, 'base64')));
    expect(joined.equals(Buffer.from(bytes))).toBe(true);
  });

  it('cancels a download whose part was refused and answers the failure', async () => {
    const { commands, calls } = downloadShell('download.append');
    const saved = await commands.saveDownload('report.pdf', new Uint8Array([1, 2, 3]));
    expect(saved.ok).toBe(false);
    expect(calls.map((c) => c.name)).toEqual([
      'download.begin',
      'download.append',
      'download.cancel',
    ]);
    expect(calls[2]!.args).toEqual({ id: 7 });
  });

  it('fails without a shell and when finishing fails', async () => {
    const transport = createShellTransport({ bridge: () => undefined, onFailure: () => {} });
    const alone = createNativeCommands(transport, fixedCapabilities(NEUTRAL_CAPABILITIES));
    expect((await alone.saveDownload('a.pdf', new Uint8Array([1]))).ok).toBe(false);
    const { commands } = downloadShell('download.finish');
    expect((await commands.saveDownload('a.pdf', new Uint8Array([1]))).ok).toBe(false);
  });
});
