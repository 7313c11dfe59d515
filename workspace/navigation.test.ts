import { describe, expect, it } from 'vitest';
import { createNavigationStore, resolveScreenName, type MainScreen } from './navigation';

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
