// The user's browser as the application sees it: an `xdg-open` first on PATH that records the URL
// it is asked to open instead of opening it.
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface RecordingOpener {
  /** Environment for the application: PATH with the recorder first. */
  env: Record<string, string>;
  /** The URLs opened so far, oldest first. */
  opened(): string[];
  remove(): void;
}

export function recordingOpener(): RecordingOpener {
  const dir = mkdtempSync(join(tmpdir(), 'quillory-launcher-'));
  const file = join(dir, 'opened.txt');
  writeFileSync(file, '');
  writeFileSync(
    join(dir, 'xdg-open'),
    '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$QUILLORY_E2E_OPENED"\n',
  );
  chmodSync(join(dir, 'xdg-open'), 0o755);
  return {
    env: { PATH: `${dir}:${process.env.PATH}`, QUILLORY_E2E_OPENED: file },
    opened: () => readFileSync(file, 'utf8').split('\n').filter(Boolean),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
