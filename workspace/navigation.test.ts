import { describe, expect, it, vi } from 'vitest';
import {
  connectNavigation,
  createNavigationStore,
  resolveScreenName,
  screenFromAddress,
  type MainScreen,
  type NavigationStore,
} from './navigation';

type Step = ['navigate', MainScreen] | ['back'] | ['forward'];

function run(steps: Step[]) {
  const store = createNavigationStore('launch');
  for (const [action, screen] of steps) {
    const state = store.getState();
    if (action === 'navigate') state.navigate(screen as never);
    else if (action === 'back') state.goBack();
    else state.goForward();
  }
  const { screen, back, forward } = store.getState();
  return { screen, back, forward };
}

describe('navigation stacks', () => {
  it.each<[string, Step[], { screen: MainScreen; back: MainScreen[]; forward: MainScreen[] }]>([
    [
      'navigate pushes',
      [['navigate', 'assistants']],
      { screen: 'assistants', back: ['launch'], forward: [] },
    ],
    [
      'the same screen adds nothing',
      [['navigate', 'launch']],
      { screen: 'launch', back: [], forward: [] },
    ],
    [
      'back twice returns home with forward filled',
      [['navigate', 'assistants'], ['navigate', 'documents'], ['back'], ['back']],
      { screen: 'launch', back: [], forward: ['assistants', 'documents'] },
    ],
    [
      'navigating after back empties forward',
      [['navigate', 'assistants'], ['back'], ['navigate', 'history']],
      { screen: 'history', back: ['launch'], forward: [] },
    ],
    [
      'forward takes the first of the forward stack',
      [['navigate', 'assistants'], ['navigate', 'documents'], ['back'], ['back'], ['forward']],
      { screen: 'assistants', back: ['launch'], forward: ['documents'] },
    ],
    [
      'back and forward on empty stacks do nothing',
      [['back'], ['forward']],
      { screen: 'launch', back: [], forward: [] },
    ],
  ])('%s', (_name, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });

  it('back or forward landing on home clears the composer assistant, elsewhere keeps it', () => {
    const store = createNavigationStore('launch');
    store.getState().openComposer('a1');
    store.getState().navigate('assistants');
    store.getState().goBack();
    expect(store.getState().selectedAssistantId).toBe('a1');
    store.getState().goBack();
    expect(store.getState()).toMatchObject({ screen: 'launch', selectedAssistantId: null });
  });
});

describe('resolveScreenName', () => {
  it.each([
    ['home', 'launch'],
    ['more', 'launch'],
    ['insights', 'insights'],
    ['history-detail', 'history-detail'],
    ['login', null],
    ['nowhere', null],
    [undefined, null],
  ])('%s → %s', (name, expected) => {
    expect(resolveScreenName(name)).toBe(expected);
  });
});

describe('sign-in gate', () => {
  it('signed out with "insights" asked: sign-in first, then insights, stacks untouched', () => {
    const store = createNavigationStore('login', screenFromAddress('?screen=insights'));
    store.getState().sessionReported(false);
    expect(store.getState()).toMatchObject({ screen: 'login', sessionKnown: true });
    store.getState().sessionReported(true);
    expect(store.getState()).toMatchObject({ screen: 'insights', back: [], forward: [] });
  });

  it.each<[string, (store: NavigationStore) => void, MainScreen]>([
    ['a session report', (s) => s.getState().sessionReported(true), 'launch'],
    ['the hand-off finishing', (s) => s.getState().authCompleted(), 'launch'],
  ])('%s leaves "login" for the initial screen and marks the session known', (_, act, shown) => {
    const store = createNavigationStore('login');
    act(store);
    expect(store.getState()).toMatchObject({ screen: shown, sessionKnown: true });
  });

  it('a later session report keeps the screen; losing the session shows "login"', () => {
    const store = createNavigationStore('login');
    store.getState().sessionReported(true);
    store.getState().navigate('documents');
    store.getState().sessionReported(true);
    expect(store.getState().screen).toBe('documents');
    store.getState().sessionReported(false);
    expect(store.getState()).toMatchObject({ screen: 'login', back: ['launch'] });
  });

  it.each([
    ['?screen=insights', 'insights'],
    ['?screen=home', 'launch'],
    ['?screen=login', 'launch'],
    ['?screen=elsewhere', 'launch'],
    ['', 'launch'],
  ])('the address %j starts at %s', (search, expected) => {
    expect(screenFromAddress(search)).toBe(expected);
  });
});

function fakePage(search = '', insideShell = true) {
  let navigateHandler: ((payload: unknown) => void) | null = null;
  const page = {
    address: search,
    calls: [] as string[],
    search: () => page.address,
    replaceSearch(next: string) {
      page.address = next;
      page.calls.push(`address ${next}`);
    },
    insideShell,
    setAlwaysOnTop: (onTop: boolean) => page.calls.push(`on top ${onTop}`),
    reloadHistory: () => page.calls.push('reload history'),
    listenToNavigate(handler: (payload: unknown) => void) {
      navigateHandler = handler;
      return () => (navigateHandler = null);
    },
    readInstalledVersion: () => Promise.resolve('2.4.1'),
    clearBackground() {
      page.calls.push('background cleared');
      return () => page.calls.push('background restored');
    },
    request: (payload: unknown) => navigateHandler?.(payload),
    listening: () => navigateHandler !== null,
  };
  return page;
}

describe('connectNavigation', () => {
  it('keeps the address on the shown screen without "screen" for home', () => {
    const store = createNavigationStore('login', 'insights');
    const page = fakePage('?screen=insights&x=1');
    connectNavigation(store, page);
    expect(page.calls).toEqual([]);
    store.getState().sessionReported(true);
    expect(page.address).toBe('?screen=insights&x=1');
    store.getState().navigate('launch');
    expect(page.address).toBe('?x=1');
    store.getState().navigate('history-detail');
    expect(page.address).toBe('?x=1&screen=history-detail');
    store.getState().sessionReported(false);
    expect(page.address).toBe('?x=1&screen=history-detail');
  });

  it('navigation requests: a valid name navigates, others are ignored, "history" reloads', () => {
    const store = createNavigationStore('launch');
    const page = fakePage();
    connectNavigation(store, page);
    page.calls.length = 0;
    page.request({ screen: 'nowhere' });
    page.request(null);
    page.request({ screen: 'login' });
    expect(store.getState().screen).toBe('launch');
    page.request({ screen: 'history' });
    expect(store.getState()).toMatchObject({ screen: 'history', back: ['launch'] });
    expect(page.calls.filter((c) => c === 'reload history')).toHaveLength(1);
  });

  it('listens to requests only inside the shell; the stop stops listening', () => {
    const outside = fakePage('', false);
    connectNavigation(createNavigationStore('launch'), outside);
    expect(outside.listening()).toBe(false);
    const inside = fakePage();
    const stop = connectNavigation(createNavigationStore('launch'), inside);
    expect(inside.listening()).toBe(true);
    stop();
    expect(inside.listening()).toBe(false);
  });

  it('asking for the archive while it shows reloads its list once more', () => {
    const store = createNavigationStore('launch');
    const page = fakePage();
    connectNavigation(store, page);
    store.getState().showHistory();
    store.getState().showHistory();
    expect(page.calls.filter((c) => c === 'reload history')).toHaveLength(2);
    expect(store.getState().back).toEqual(['launch']);
  });

  it('inside the shell every screen but "live" drops the window from the top', () => {
    const store = createNavigationStore('launch');
    const page = fakePage();
    connectNavigation(store, page);
    page.calls.length = 0;
    store.getState().navigate('live');
    store.getState().navigate('documents');
    expect(page.calls.filter((c) => c.startsWith('on top'))).toEqual(['on top false']);
    expect(page.calls).not.toContain('background cleared');
  });

  it('outside the shell "live" clears the background until another screen shows', () => {
    const store = createNavigationStore('launch');
    const page = fakePage('', false);
    connectNavigation(store, page);
    store.getState().navigate('live');
    expect(page.calls).toContain('background cleared');
    expect(page.calls).not.toContain('background restored');
    store.getState().navigate('launch');
    expect(page.calls).toContain('background restored');
    expect(page.calls.some((c) => c.startsWith('on top'))).toBe(false);
  });

  it('reads the installed version once', async () => {
    const store = createNavigationStore('launch');
    const page = fakePage();
    let reads = 0;
    page.readInstalledVersion = () => (reads++, Promise.resolve('2.4.1'));
    connectNavigation(store, page)();
    await Promise.resolve();
    expect(store.getState().installedVersion).toBe('');
    connectNavigation(store, page);
    await vi.waitFor(() => expect(store.getState().installedVersion).toBe('2.4.1'));
    connectNavigation(store, page);
    expect(reads).toBe(2);
  });
});
