// The workspace's colours come from variables that each theme defines: a name used but defined by
// neither theme falls back to its light default, and in the dark theme draws light fields under
// light text.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const ROOT = join(import.meta.dirname, '../..');
const THEMES = readFileSync(join(import.meta.dirname, 'workspace.css'), 'utf8');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(css|tsx?)$/.test(entry.name) && !entry.name.endsWith('.test.ts') ? [path] : [];
  });
}

/** The variables a theme block defines, with their values. */
function definedIn(block: string): Map<string, string> {
  return new Map(
    [...block.matchAll(/(--ws-[a-z0-9-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]),
  );
}

describe('workspace theme variables', () => {
  const light = definedIn(THEMES.slice(0, THEMES.indexOf(':root.dark')));
  const dark = definedIn(THEMES.slice(THEMES.indexOf(':root.dark')));
  const anywhere = definedIn(THEMES);

  it('every variable the interface uses is defined', () => {
    const undefinedUses: string[] = [];
    for (const folder of ['workspace', 'account', 'settings', 'common', 'answers']) {
      for (const file of sources(join(ROOT, folder))) {
        for (const [, name] of readFileSync(file, 'utf8').matchAll(/var\((--ws-[a-z0-9-]+)/g)) {
          if (!anywhere.has(name!)) undefinedUses.push(`${relative(ROOT, file)}: ${name}`);
        }
      }
    }
    expect(undefinedUses).toEqual([]);
  });

  it('the dark theme redefines every colour of the light one', () => {
    const colours = [...light].filter(([, value]) => value.startsWith('#')).map(([n]) => n);
    expect(colours.length).toBeGreaterThan(20);
    expect(colours.filter((name) => !dark.has(name))).toEqual([]);
  });
});
