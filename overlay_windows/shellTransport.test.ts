import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  setLiveFlowEnvironment,
  setLiveFlowPrinter,
  type LiveFlowRecord,
} from '../common/liveFlow';
import { createShellTransport, reportShellFailure } from './shellTransport';
import { FakeShell } from './testing/fakeShell';

afterEach(() => {
  setLiveFlowEnvironment(null);
  setLiveFlowPrinter(null);
  vi.restoreAllMocks();
});

describe('shell transport', () => {
  it('answers failures as values with the neutral result, and reports each one once', async () => {
    const shell = new FakeShell();
    shell.failing.add('window.is_maximized');
    const seen: [string, unknown][] = [];
    const transport = createShellTransport({
      bridge: () => shell.bridgeFor('main'),
      onFailure: (operation, error) => seen.push([operation, error]),
    });
    expect(await transport.call('window.is_maximized', {}, 'neutral')).toBe('neutral');
    expect(await transport.request('no.such.command')).toEqual({
      ok: false,
      error: 'Command no.such.command not found',
    });
    expect(await transport.call('window.list', {}, [])).toEqual(['main']);
    expect(seen).toEqual([
      ['window.is_maximized', 'window.is_maximized failed'],
      ['no.such.command', 'Command no.such.command not found'],
    ]);
  });

  it('reports nothing outside the shell, where there is nothing to call', async () => {
    const onFailure = vi.fn();
    const transport = createShellTransport({ bridge: () => undefined, onFailure });
    expect(await transport.call('window.list', {}, null)).toBeNull();
    expect(await transport.emit('e', null)).toBe(false);
    expect(await transport.listen('e', () => {})).toBeUndefined();
    expect(onFailure).not.toHaveBeenCalled();
  });

  it('records a failure in the live flow log by default', () => {
    const records: LiveFlowRecord[] = [];
    setLiveFlowEnvironment(() => '1');
    setLiveFlowPrinter((_tag, _phase, record) => records.push(record));
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    reportShellFailure('window.show', 'window not found: overlay');
    expect(records).toMatchObject([
      { phase: 'shell.call_failed', operation: 'window.show', error: 'window not found: overlay' },
    ]);
  });
});
