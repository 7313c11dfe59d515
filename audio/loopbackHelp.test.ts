import { describe, expect, it, vi } from 'vitest';
import { isLoopbackLabel } from './interviewerSource';
import { createLoopbackHelp } from './loopbackHelp';

const SOURCE = {
  exists: true,
  sourceName: 'quillory_loopback',
  label: 'Monitor of Speakers (loopback)',
};

describe('loopback help', () => {
  it('creates on request and reports a source the device selection takes', async () => {
    const invoke = vi.fn(async () => SOURCE);
    const help = createLoopbackHelp({ isDesktop: () => true, invoke });
    const created = await help.create();
    expect(invoke).toHaveBeenCalledWith('create_loopback_source', {});
    expect(created).toEqual({ ok: true, value: SOURCE });
    expect(created.ok && isLoopbackLabel(created.value.label)).toBe(true);
  });

  it('turns failures and odd answers into texts', async () => {
    const failing = createLoopbackHelp({
      isDesktop: () => true,
      invoke: async () => {
        throw new Error('no sound server: Connection refused');
      },
    });
    expect(await failing.status()).toEqual({
      ok: false,
      error: 'no sound server: Connection refused',
    });
    const odd = createLoopbackHelp({
      isDesktop: () => true,
      invoke: async () => ({ removed: 'yes' }),
    });
    expect(await odd.remove()).toEqual({
      ok: false,
      error: 'remove_loopback_source gave an unexpected answer',
    });
    const outside = createLoopbackHelp({ isDesktop: () => false, invoke: vi.fn() });
    expect(await outside.create()).toEqual({
      ok: false,
      error: 'Loopback help needs the desktop application.',
    });
  });
});
