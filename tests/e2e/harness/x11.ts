// Reads window state back from the X server.
import { execFileSync } from 'node:child_process';

export function x(display: string, command: string, args: string[]): string {
  return execFileSync(command, args, {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  }).trim();
}

/** X window ids of visible windows whose title matches exactly. */
export function windowsNamed(display: string, title: string): string[] {
  try {
    return x(display, 'xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

export function activeWindowName(display: string): string {
  try {
    return x(display, 'xdotool', ['getactivewindow', 'getwindowname']);
  } catch {
    return '';
  }
}

export function property(display: string, windowId: string, name: string): string {
  return x(display, 'xprop', ['-id', windowId, name]);
}
