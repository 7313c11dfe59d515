import { describe, expect, it } from 'vitest';
import { SHELL_EVENTS } from './shellContract';
import { createShellTransport, type EventHandler, type QuilloryBridge } from './shellTransport';
import { createUpdaterClient, type DownloadEvent, type FoundUpdate } from './updaterClient';

const UPDATE: FoundUpdate = {
  rid: 7,
  currentVersion: '1.0.0',
  version: '1.0.1',
  date: '',
  body: '',
  rawJson: null,
};

/** A shell whose operations answer from `answers`; a rejected answer is the shell's error text. */
function shellWith(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const handlers = new Set<EventHandler>();
  const listeners = () => handlers.size;
  const emit = (payload: unknown) =>
    handlers.forEach((h) => h({ event: SHELL_EVENTS.updaterDownload, payload }));
  const bridge: QuilloryBridge = {
    invoke: async (name, args = {}) => {
      const answer = answers[name];
      if (!answer) throw `unknown operation ${name}`;
      return answer(args);
    },
    emit: async () => {},
    emitTo: async () => {},
    listen: async (event, handler) => {
      if (event !== SHELL_EVENTS.updaterDownload) return () => {};
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
  const client = createUpdaterClient(
    createShellTransport({ bridge: () => bridge, onFailure: () => {} }),
  );
  return { client, emit, listeners };
}

describe('the updater client', () => {
  it('passes on only its own download events, read into their plain form, and stops listening', async () => {
    const events: DownloadEvent[] = [];
    const shell = shellWith({
      'updater.download': (args) => {
        shell.emit({ rid: 8, event: 'Progress', data: { chunkLength: 99 } });
        shell.emit({ rid: args.rid, event: 'Started', data: { contentLength: null } });
        shell.emit({ rid: args.rid, event: 'Progress', data: { chunkLength: 10 } });
        shell.emit({ rid: args.rid, event: 'Bogus' });
        shell.emit({ rid: args.rid, event: 'Finished' });
        return null;
      },
    });
    expect(await shell.client.downloadUpdate(UPDATE, (e) => events.push(e))).toEqual({
      ok: true,
      value: null,
    });
    expect(events).toEqual([
      { event: 'Started', contentLength: null },
      { event: 'Progress', chunkLength: 10 },
      { event: 'Finished' },
    ]);
    expect(shell.listeners()).toBe(0);
  });

  it("answers failures with the shell's text and refuses an unreadable update", async () => {
    const { client } = shellWith({
      'updater.check': () => ({ version: '1.0.1' }),
      'updater.install': () => Promise.reject('the update has not been downloaded'),
      'app.version': () => '1.0.0',
    });
    expect(await client.checkForUpdate()).toEqual({
      ok: false,
      error: 'the updater answered an unreadable update',
    });
    expect(await client.installUpdate(UPDATE)).toEqual({
      ok: false,
      error: 'the update has not been downloaded',
    });
    expect(await client.installedVersion()).toBe('1.0.0');
    expect(await client.restartApp()).toEqual({
      ok: false,
      error: 'unknown operation process.restart',
    });
  });

  it('reads a found update and "no update"', async () => {
    const { client } = shellWith({ 'updater.check': () => ({ ...UPDATE, extra: 1 }) });
    expect(await client.checkForUpdate()).toEqual({ ok: true, value: UPDATE });
    const none = shellWith({ 'updater.check': () => null });
    expect(await none.client.checkForUpdate()).toEqual({ ok: true, value: null });
  });
});
