/**
 * Where sign-in deep links reach a window: the shell's deep-link service (the launch link, then
 * every link opened while the application runs) and the "deep-link-url" event. The bridge's
 * `listen` hands a window both the application-wide events and those addressed to it, so one
 * listener serves both deliveries of "deep-link-url"; a link seen twice is handled once anyway.
 */
import { SHELL_EVENTS, type ShellResult } from '../overlay_windows/desktopBridge';

export interface DeepLinkShell {
  currentDeepLinks(): Promise<ShellResult<string[]>>;
  onDeepLinkOpened(handler: (url: string) => void): Promise<(() => void) | undefined>;
  listenForEvent(
    event: string,
    handler: (payload: unknown) => void,
  ): Promise<(() => void) | undefined>;
}

export const SOURCE_WARNINGS = {
  service: 'Deep-link plugin not available or failed:',
  event: 'Event API not available:',
} as const;

/** Feeds every deep link to `handle`; answers the function that removes all listeners. */
export function startDeepLinkSources(
  shell: DeepLinkShell,
  handle: (url: string) => void,
  warn: (message: string, error: unknown) => void = console.warn,
): () => void {
  let stopped = false;
  const stops: Array<() => void> = [];
  const keep = (stop: (() => void) | undefined, warning: string) => {
    if (!stop) warn(warning, new Error('listening failed'));
    else if (stopped) stop();
    else stops.push(stop);
  };

  void shell.currentDeepLinks().then((launch) => {
    if (!launch.ok) warn(SOURCE_WARNINGS.service, launch.error);
    else if (launch.value[0] && !stopped) handle(launch.value[0]);
  });
  void shell.onDeepLinkOpened(handle).then((stop) => keep(stop, SOURCE_WARNINGS.service));
  void shell
    .listenForEvent(SHELL_EVENTS.deepLinkUrl, (payload) => {
      if (typeof payload === 'string') handle(payload);
    })
    .then((stop) => keep(stop, SOURCE_WARNINGS.event));

  return () => {
    stopped = true;
    for (const stop of stops.splice(0)) stop();
  };
}
