// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  isLiveFlowEnabled,
  liveFlow,
  liveFlowSessionBegin,
  liveFlowSessionReset,
  newFlowRequestId,
  setLiveFlowEnvironment,
  setLiveFlowPrinter,
  type LiveFlowRecord,
} from './liveFlow';
import { resetLiveRuntime, setLiveRuntime } from './liveRuntime';
import { createTurnTracer, turnTracer } from './turnTracer';

let env: Record<string, string>;
let printed: [string, string, LiveFlowRecord][];

beforeEach(() => {
  env = {};
  printed = [];
  localStorage.clear();
  setLiveFlowEnvironment((name) => env[name]);
  setLiveFlowPrinter((tag, phase, record) => printed.push([tag, phase, record]));
});

afterEach(() => {
  liveFlowSessionReset();
  setLiveFlowEnvironment(null);
  setLiveFlowPrinter(null);
  resetLiveRuntime();
});

describe('live flow switch', () => {
  it.each<[string, Record<string, string>, Record<string, string>, boolean]>([
    ['off by default', {}, {}, false],
    ['on by the storage key', {}, { quilloryLiveFlow: '1' }, true],
    ['on by the older storage key', {}, { velmoLiveFlow: '1' }, true],
    [
      'off when the first storage key says so',
      {},
      { quilloryLiveFlow: 'yes', velmoLiveFlow: '1' },
      false,
    ],
    [
      'off by the environment whatever storage says',
      { QUILLORY_LIVE_FLOW_LOG: ' 0 ' },
      { quilloryLiveFlow: '1' },
      false,
    ],
    ['on by the older environment switch', { VELMO_LIVE_FLOW_LOG: '1' }, {}, true],
    [
      'decided by the first switch that says 0 or 1',
      { QUILLORY_LIVE_FLOW_LOG: 'true', VELMO_LIVE_FLOW_LOG: '0' },
      { quilloryLiveFlow: '1' },
      false,
    ],
  ])('is %s', (_, environment, storage, expected) => {
    env = environment;
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    liveFlow('x.y');
    expect(isLiveFlowEnabled()).toBe(expected);
    expect(printed).toHaveLength(expected ? 1 : 0);
  });

  it('is read at every call', () => {
    liveFlow('a');
    localStorage.setItem('quilloryLiveFlow', '1');
    liveFlow('b');
    expect(printed.map(([, phase]) => phase)).toEqual(['b']);
  });
});

describe('live flow records', () => {
  beforeEach(() => localStorage.setItem('quilloryLiveFlow', '1'));

  it('carry the session offsets once a flow session begins', () => {
    let wall = 1000;
    let mono = 50;
    setLiveRuntime({ now: () => wall, monotonicNow: () => mono });
    liveFlow('before', { a: 1 });
    liveFlowSessionBegin('s1', { company: 'Acme' });
    wall = 1600;
    mono = 650.4;
    liveFlow('later', { b: 2 });
    liveFlowSessionReset();
    expect(printed).toEqual([
      ['[quillory-live-flow]', 'before', { phase: 'before', wallTs: 1000, sessionId: null, a: 1 }],
      [
        '[quillory-live-flow]',
        'session.begin',
        {
          phase: 'session.begin',
          wallTs: 1000,
          sessionId: 's1',
          sessionOffsetMs: 0,
          perfSessionMs: 0,
          company: 'Acme',
        },
      ],
      [
        '[quillory-live-flow]',
        'later',
        {
          phase: 'later',
          wallTs: 1600,
          sessionId: 's1',
          sessionOffsetMs: 600,
          perfSessionMs: 600,
          b: 2,
        },
      ],
      [
        '[quillory-live-flow]',
        'session.reset',
        {
          phase: 'session.reset',
          wallTs: 1600,
          sessionId: 's1',
          sessionOffsetMs: 600,
          perfSessionMs: 600,
        },
      ],
    ]);
  });

  it('prints to the console at information level by default', () => {
    setLiveFlowPrinter(null);
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    liveFlow('p', { k: 1 });
    expect(info).toHaveBeenCalledWith(
      '[quillory-live-flow]',
      'p',
      expect.objectContaining({ k: 1 }),
    );
  });
});

describe('newFlowRequestId', () => {
  it('is a UUID where the platform makes one, else a timestamped fallback', () => {
    expect(newFlowRequestId()).toMatch(/^[0-9a-f-]{36}$/);
    vi.stubGlobal('crypto', {});
    setLiveRuntime({ now: () => 1234, random: () => 0.5 });
    expect(newFlowRequestId()).toBe('req_1234_iiiiiii');
    vi.unstubAllGlobals();
  });
});

describe('turnTracer', () => {
  let now: number;
  beforeEach(() => {
    now = 10_000;
    setLiveRuntime({ now: () => now, random: () => 0 });
  });

  it('starts a turn on the first record and summarises answer timings', () => {
    const tracer = createTurnTracer();
    expect(tracer.summarizeLast()).toBeNull();
    tracer.record('interviewer-final', { chars: 3 });
    const [turn] = tracer.getTurns();
    expect(turn!.id).toBe(`t${(10_000).toString(36)}000`);
    tracer.startTurn('answer-1');
    now += 100;
    tracer.record('ai-answer-requested');
    now += 250;
    tracer.record('ai-answer-first-token');
    now += 50;
    tracer.record('ai-answer-first-token');
    expect(tracer.summarizeLast()).toEqual({ ttfMs: 250, totalMs: 0 });
    now += 900;
    tracer.record('ai-answer-done');
    expect(tracer.summarizeLast()).toEqual({ ttfMs: 250, totalMs: 1200 });
    expect(tracer.getTurns(1)[0]!.events[0]).toEqual({
      event: 'ai-answer-requested',
      ts: 10_100,
      turnId: 'answer-1',
    });
  });

  it('keeps the last 20 turns', () => {
    const tracer = createTurnTracer();
    for (let i = 0; i < 25; i += 1) tracer.startTurn(`t${i}`);
    expect(tracer.getTurns(100).map((t) => t.id)).toEqual(
      Array.from({ length: 20 }, (_, i) => `t${i + 5}`),
    );
    expect(tracer.getTurns().map((t) => t.id)).toEqual(['t20', 't21', 't22', 't23', 't24']);
  });

  it('keeps the first 500 events of a turn', () => {
    const tracer = createTurnTracer();
    tracer.startTurn('long');
    tracer.record('ai-answer-requested');
    for (let i = 0; i < 600; i += 1) tracer.record('interviewer-final', { chars: i });
    now += 10;
    tracer.record('ai-answer-done');
    const [turn] = tracer.getTurns(1);
    expect(turn!.events).toHaveLength(500);
    expect(turn!.events[499]!.extra).toEqual({ chars: 498 });
  });

  it('logs the last turn as a table, or says there is none', () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const table = vi.spyOn(console, 'table').mockImplementation(() => {});
    const tracer = createTurnTracer();
    tracer.logLast();
    expect(info).toHaveBeenCalledWith('[turnTracer] no turns recorded');
    tracer.startTurn();
    now += 40;
    tracer.record('x', { n: 1 });
    tracer.logLast();
    expect(table).toHaveBeenCalledWith([{ event: 'x', tMs: 40, extra: { n: 1 } }]);
    expect(info).toHaveBeenLastCalledWith(expect.stringContaining('[quillory-live-flow]'));
  });

  it('is reachable from the developer console', () => {
    expect(window.__turnTracer).toBe(turnTracer);
  });
});
