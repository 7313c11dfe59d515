import { describe, expect, it } from 'vitest';
import { dialogContent, updateButtonLabel } from './updateTexts';
import type { UpdateStatus } from './updateStore';

const HOST = 'quillory.example';

describe('the update dialog says', () => {
  it.each<[string, UpdateStatus, string, Partial<ReturnType<typeof dialogContent>>]>([
    [
      'checking',
      { status: 'checking' },
      '1.0.0',
      {
        icon: 'refresh',
        spinning: true,
        title: 'Checking for updates',
        description: 'Looking for a newer build on quillory.example…',
        step: 0,
        progress: { kind: 'indeterminate', label: 'Contacting update server…' },
        buttons: [],
      },
    ],
    [
      'downloading in the background, 42.4 %',
      { status: 'downloading', version: '1.0.1', progress: 0.424, canBackground: true },
      '1.0.0',
      {
        icon: 'download',
        title: 'Downloading v1.0.1',
        transition: 'v1.0.0 → v1.0.1',
        step: 1,
        percent: 42,
        progress: { kind: 'bar', percent: 42, label: 'Downloading installer', value: '42%' },
        buttons: ['background'],
      },
    ],
    [
      'a download of unknown length',
      { status: 'downloading', version: '1.0.1', progress: 0, canBackground: false },
      '1.0.0',
      {
        progress: {
          kind: 'bar',
          percent: null,
          label: 'Downloading installer',
          value: 'Starting…',
        },
        buttons: [],
      },
    ],
    [
      'ready',
      { status: 'ready-to-install', version: '1.0.1' },
      '1.0.0',
      {
        icon: 'sparkles',
        title: 'Update ready — v1.0.1',
        description:
          'The new version is downloaded and verified. Restart once to install — your session data is preserved.',
        step: 2,
        buttons: ['later', 'restart'],
      },
    ],
    [
      'installing',
      { status: 'installing', version: '1.0.1', phase: 'installing' },
      '1.0.0',
      {
        icon: 'rocket',
        title: 'Installing update',
        description: "Applying the update package. Please don't quit the app.",
        step: 3,
        steps: ['Check for updates', 'Download update', 'Ready to install', 'Install & restart'],
        progress: { kind: 'indeterminate', label: 'Almost there…' },
      },
    ],
    [
      'restarting',
      { status: 'installing', version: '1.0.1', phase: 'restarting' },
      '1.0.0',
      {
        title: 'Restarting Quillory',
        description:
          'Quillory is closing and reopening with the new version. This usually takes a few seconds.',
        steps: ['Check for updates', 'Download update', 'Ready to install', 'Restart app'],
      },
    ],
    [
      'up to date',
      { status: 'up-to-date', version: '1.0.0' },
      '1.0.0',
      {
        icon: 'sparkles',
        title: "You're up to date",
        transition: null,
        description: "You're running v1.0.0, the latest published release.",
        step: null,
        buttons: ['done'],
      },
    ],
    [
      'up to date, version unknown',
      { status: 'up-to-date', version: 'latest' },
      '',
      { transition: null, description: "You're on the latest published release." },
    ],
    [
      'a failure',
      { status: 'error', message: 'the update download was cut short' },
      '1.0.0',
      {
        icon: 'refresh',
        spinning: false,
        title: 'Update failed',
        description: 'the update download was cut short',
        progress: { kind: 'warning', text: 'the update download was cut short' },
        buttons: ['close', 'retry'],
        step: null,
      },
    ],
    ['nothing', { status: 'idle' }, '1.0.0', { title: 'Software update', buttons: [] }],
  ])('%s', (_name, update, installed, expected) => {
    expect(dialogContent(update, installed, HOST)).toMatchObject(expected);
  });
});

describe('the update button says', () => {
  it.each<[UpdateStatus, string]>([
    [{ status: 'checking' }, 'Checking updates...'],
    [
      { status: 'downloading', version: '1', progress: 0, canBackground: true },
      'Downloading update...',
    ],
    [{ status: 'ready-to-install', version: '1' }, 'Update ready — restart'],
    [{ status: 'error', message: 'x' }, 'Check for updates'],
    [{ status: 'idle' }, 'Check for updates'],
  ])('%o → %s', (update, label) => {
    expect(updateButtonLabel(update)).toBe(label);
  });
});
