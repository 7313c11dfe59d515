// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText } from './clipboard';

function withClipboard(writeText: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
}

describe('copyText', () => {
  afterEach(() => vi.restoreAllMocks());

  it('falls back to the copy command when the engine refuses the asynchronous clipboard', async () => {
    withClipboard(() => Promise.reject(new DOMException('denied', 'NotAllowedError')));
    let copied = '';
    document.execCommand = vi.fn(() => {
      copied = document.querySelector('textarea')?.value ?? '';
      return true;
    });
    await copyText('const x = 1;');
    expect(copied).toBe('const x = 1;');
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('rejects when neither way copied, so nobody says "Copied" for nothing', async () => {
    withClipboard(() => Promise.reject(new Error('denied')));
    document.execCommand = vi.fn(() => false);
    await expect(copyText('x')).rejects.toThrow('copy refused');
  });
});
