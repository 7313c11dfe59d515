// Which recognizer speech streams get: "sphinx" (offline, really listens; the default of
// start.sh) or "scripted" (exact words from the admin scripts, for tests).
import { join } from 'node:path';
import { ScriptedRecognizer, type Recognizer, type TranscriptScripts } from '../recognizer.ts';
import { ensureSphinxHelper, SphinxRecognizer } from './sphinx.ts';

export type RecognizerKind = 'scripted' | 'sphinx';

export function parseRecognizerKind(value: string | undefined): RecognizerKind {
  if (value === undefined || value === '') return 'sphinx';
  if (value === 'scripted' || value === 'sphinx') return value;
  throw new Error('QUILLORY_SPEECH_RECOGNIZER must be "sphinx" or "scripted"');
}

export function recognizerFactory(
  kind: RecognizerKind,
  dataDir: string,
  scripts: TranscriptScripts,
): (tag: string | null) => Recognizer {
  if (kind === 'scripted') return (tag) => new ScriptedRecognizer(scripts, tag);
  const helper = ensureSphinxHelper(join(dataDir, 'bin'));
  return () => new SphinxRecognizer(helper);
}
