// Names the shell and the interface must spell alike: window labels and the shell's own events.
// The shell's copy is shell/bridge/ShellContract.h; a native test checks that the two agree.

export const WINDOW_LABELS = {
  main: 'main',
  overlay: 'overlay',
} as const;

export const SHELL_EVENTS = {
  created: 'quillory://created',
  createError: 'quillory://error',
  resized: 'quillory://resized',
  globalShortcut: 'quillory://global-shortcut',
  deepLink: 'quillory://deep-link',
  deepLinkUrl: 'deep-link-url',
  updaterDownload: 'quillory://updater-download',
} as const;
