// Load benchmark of the local services, run as `npm run bench`. It starts the services in their
// own process (as start.sh does) and drives them from this one:
//   1. answer streams per second: back-to-back streams with pacing off (the stand-in's own
//      cost), then with the default pacing (how far time to first byte drifts from the setting);
//   2. speech sockets at 25 frames per second (40 ms of 16 kHz PCM each), straight to the
//      speech service and through the relay, side by side with a plain WebSocket echo server in
//      its own process; the latency of a frame is the time from sending it to receiving the
//      result message it produced.
// Figures are printed; nothing is asserted.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import WebSocket from 'ws';
import { spokenPcm } from '../test/spokenPcm.ts';
import { freePort } from '../test/wait.ts';

const ROOT = resolve(import.meta.dirname, '..');
const FRAME = 1280;
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const LEVELS = (process.env.BENCH_SOCKETS ?? '25,50,100').split(',').map(Number);

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const pct = (xs: number[], p: number) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const f1 = (x: number) => (Number.isFinite(x) ? x.toFixed(1) : '-');

/** CPU time (user + system) of a process in ms, from /proc. */
function cpuMs(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

/** All CPU time of a process tree (tsx runs the services in a child node process). */
function treeCpuMs(pid: number): number {
  let total = cpuMs(pid);
  try {
    for (const child of readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8')
      .trim()
      .split(/\s+/)
      .filter(Boolean)) {
      total += treeCpuMs(Number(child));
    }
  } catch {
    // process gone
  }
  return total;
}

function waitForLine(child: ChildProcess, line: string): Promise<void> {
  return new Promise((ok, fail) => {
    let out = '';
    child.stdout!.on('data', (d) => {
      out += d;
      if (out.includes(line)) ok();
    });
    child.on('exit', (c) => fail(new Error(`exited with ${c}`)));
  });
}

async function main() {
  const data = mkdtempSync(join(tmpdir(), 'quillory-bench-'));
  const [web, backend, speech, echoPort] = [
    await freePort(),
    await freePort(),
    await freePort(),
    await freePort(),
  ];
  const services = spawn(join(ROOT, 'node_modules/.bin/tsx'), [join(ROOT, 'src/main.ts')], {
    env: {
      ...process.env,
      QUILLORY_SERVICES_DATA: data,
      QUILLORY_WEB_PORT: String(web),
      QUILLORY_BACKEND_PORT: String(backend),
      QUILLORY_SPEECH_PORT: String(speech),
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const echoCode = `
    const { WebSocketServer } = require('ws');
    const wss = new WebSocketServer({ host: '127.0.0.1', port: ${echoPort} });
    wss.on('connection', (ws) => { let n = 0; ws.on('message', (d, bin) => { if (bin) ws.send(JSON.stringify({ type: 'Echo', frame: n++ })); }); });
    wss.on('listening', () => console.log('echo ready'));`;
  const echo = spawn(process.execPath, ['-e', echoCode], {
    cwd: ROOT,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    await Promise.all([waitForLine(services, 'services ready'), waitForLine(echo, 'echo ready')]);
    const origin = `http://127.0.0.1:${web}`;
    const adminToken = readFileSync(join(data, 'admin-token'), 'utf8').trim();
    const admin = (path: string, body: unknown) =>
      fetch(`${origin}/__admin/${path}`, {
        method: 'POST',
        headers: { 'x-admin-token': adminToken, 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
    const anon = JSON.parse(
      readFileSync(join(data, 'build-settings.json'), 'utf8'),
    ).backendPublicKey;
    await admin('users', { email: 'bench@example.com', password: 'bench-password' });
    const session = await (
      await fetch(`http://127.0.0.1:${backend}/auth/v1/token?grant_type=password`, {
        method: 'POST',
        headers: { apikey: anon, 'content-type': 'application/json' },
        body: JSON.stringify({ email: 'bench@example.com', password: 'bench-password' }),
      })
    ).json();
    const token: string = session.access_token;
    const servicesPid = services.pid!;

    console.log(
      `machine: ${execFileSync('nproc').toString().trim()} cores; phases of ${SECONDS} s\n`,
    );

    // ---- answers ----------------------------------------------------------------------------
    const body = JSON.stringify({
      focusQuestion: 'Write a function that reverses a string in TypeScript',
      answerModel: 'gpt-4',
      company: 'Acme',
      resume: 'Jane Doe',
    });
    async function answerPhase(label: string, concurrency: number) {
      const ttfb: number[] = [];
      const total: number[] = [];
      let bytes = 0;
      const end = performance.now() + SECONDS * 1000;
      const cpu0 = treeCpuMs(servicesPid);
      const own0 = process.cpuUsage();
      const t0 = performance.now();
      await Promise.all(
        Array.from({ length: concurrency }, async () => {
          while (performance.now() < end) {
            const s = performance.now();
            const res = await fetch(`${origin}/api/ai/answer`, {
              method: 'POST',
              headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
              body,
            });
            const reader = res.body!.getReader();
            let first = 0;
            for (;;) {
              const { done, value } = await reader.read();
              if (done) break;
              if (!first) first = performance.now();
              bytes += value.length;
            }
            ttfb.push(first - s);
            total.push(performance.now() - s);
          }
        }),
      );
      const wall = (performance.now() - t0) / 1000;
      const cpu = (treeCpuMs(servicesPid) - cpu0) / 10 / wall;
      const own = process.cpuUsage(own0);
      const clientCpu = (own.user + own.system) / 10_000 / wall;
      console.log(
        `${label.padEnd(44)} ${String(concurrency).padStart(4)} conc  ${(total.length / wall).toFixed(1).padStart(7)} streams/s  ` +
          `ttfb p50 ${f1(pct(ttfb, 50))} p95 ${f1(pct(ttfb, 95))} ms  total p50 ${f1(pct(total, 50))} ms  ${(bytes / total.length).toFixed(0)} B/answer  server cpu ${cpu.toFixed(0)}%  client cpu ${clientCpu.toFixed(0)}%`,
      );
    }
    console.log('Answer streams (POST /api/ai/answer, full body read)');
    await admin('settings', { answerFirstTokenMs: 0, answerCharsPerSec: 0 });
    for (const c of [1, 8, 32]) await answerPhase('no pacing (stand-in cost only)', c);
    await admin('settings', { answerFirstTokenMs: 350, answerCharsPerSec: 600 });
    for (const c of [8, 64]) await answerPhase('default pacing (350 ms first token, 600 B/s)', c);
    console.log('');

    // ---- speech -----------------------------------------------------------------------------
    const speechPcm = spokenPcm('Tell me about a system you designed and how it scaled');
    const loop = Buffer.concat([speechPcm, Buffer.alloc(FRAME * 25)]); // speech, then 1 s of silence
    const framesInLoop = loop.length / FRAME;
    // one word per 40 ms of speech: every speech frame produces a result message
    const words = Array.from({ length: 80 }, (_, i) => `w${i}`).join(' ');
    await admin('speech/script', { utterances: [{ text: words, msPerWord: 40 }], loop: true });
    await admin('speech/script', {
      tag: 'user',
      utterances: [{ text: words, msPerWord: 40 }],
      loop: true,
    });

    const listen = `ws://127.0.0.1:${speech}/v1/listen?model=nova-3&language=en-US&interim_results=true&endpointing=300&utterance_end_ms=1000&vad_events=true&encoding=linear16&sample_rate=16000&channels=1`;
    async function speechPhase(mode: 'echo' | 'direct' | 'relay', sockets: number) {
      const latencies: number[] = [];
      let framesSent = 0;
      let lateTicks = 0;
      const conns = await Promise.all(
        Array.from({ length: sockets }, async () => {
          let url: string;
          let protocols: string[] | undefined;
          if (mode === 'echo') url = `ws://127.0.0.1:${echoPort}`;
          else if (mode === 'relay') {
            url = `ws://127.0.0.1:${web}/api/deepgram/ws?speaker=user`;
            protocols = ['bearer', token];
          } else {
            const key = (
              await (
                await fetch(`${origin}/api/deepgram/token`, {
                  headers: { authorization: `Bearer ${token}` },
                })
              ).json()
            ).key;
            url = listen;
            protocols = ['bearer', key];
          }
          const ws = new WebSocket(url, protocols);
          const sentAt: number[] = [];
          const ready = new Promise<void>((ok, fail) => {
            ws.on('error', fail);
            if (mode === 'relay') ws.once('message', () => ok());
            else ws.once('open', () => ok());
          });
          ws.on('message', (d) => {
            const now = performance.now();
            // only the head of a message is read, so the client's parsing cost stays small
            const head = d.toString('utf8', 0, 160);
            let idx = -1;
            const echoed = /^\{"type":"Echo","frame":(\d+)/.exec(head);
            const result =
              /^\{"type":"Results","channel_index":\[0,1\],"duration":([\d.]+),"start":([\d.]+),"is_final":false/.exec(
                head,
              );
            if (echoed) idx = Number(echoed[1]);
            else if (result) idx = Math.round((Number(result[1]) + Number(result[2])) / 0.04) - 1;
            if (idx >= 0 && sentAt[idx] !== undefined) latencies.push(now - sentAt[idx]);
          });
          await ready;
          return { ws, sentAt };
        }),
      );
      const cpu0 = treeCpuMs(servicesPid);
      const echoCpu0 = treeCpuMs(echo.pid!);
      const start = performance.now();
      let tick = 0;
      await new Promise<void>((done) => {
        const timer = setInterval(() => {
          const elapsed = performance.now() - start;
          const due = Math.floor(elapsed / 40) + 1;
          if (due - tick > 1) lateTicks++;
          for (; tick < due; tick++) {
            for (const c of conns) {
              const i = tick % framesInLoop;
              c.sentAt[tick] = performance.now();
              c.ws.send(loop.subarray(i * FRAME, (i + 1) * FRAME));
              framesSent++;
            }
          }
          if (elapsed >= SECONDS * 1000) {
            clearInterval(timer);
            done();
          }
        }, 40);
      });
      await sleep(300);
      const wall = (performance.now() - start) / 1000;
      const cpu =
        mode === 'echo'
          ? (treeCpuMs(echo.pid!) - echoCpu0) / 10 / wall
          : (treeCpuMs(servicesPid) - cpu0) / 10 / wall;
      for (const c of conns) c.ws.close();
      await sleep(200);
      return {
        latencies,
        fps: framesSent / sockets / ((tick * 40) / 1000),
        cpu,
        lateTicks,
        n: latencies.length,
      };
    }
    console.log(
      'Speech sockets at 25 frames/s (1280-byte frames); latency = frame sent -> its result message received',
    );
    console.log(
      'mode     sockets  frames/s/socket  msgs    p50 ms  p95 ms  p99 ms  max ms  server cpu  late ticks',
    );
    for (const n of LEVELS) {
      const rows: Record<string, Awaited<ReturnType<typeof speechPhase>>> = {};
      for (const mode of ['echo', 'direct', 'relay'] as const) {
        const r = await speechPhase(mode, n);
        rows[mode] = r;
        console.log(
          `${mode.padEnd(8)} ${String(n).padStart(7)}  ${r.fps.toFixed(1).padStart(15)}  ${String(r.n).padStart(6)}  ${f1(pct(r.latencies, 50)).padStart(6)}  ${f1(pct(r.latencies, 95)).padStart(6)}  ${f1(pct(r.latencies, 99)).padStart(6)}  ${f1(pct(r.latencies, 100)).padStart(6)}  ${(r.cpu.toFixed(0) + '%').padStart(10)}  ${String(r.lateTicks).padStart(10)}`,
        );
      }
      console.log(
        `  load average now: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`,
      );
      const added = (mode: 'direct' | 'relay') =>
        pct(rows[mode].latencies, 50) - pct(rows.echo.latencies, 50);
      console.log(
        `  -> added p50 latency vs plain echo at ${n} sockets: direct ${f1(added('direct'))} ms, relay ${f1(added('relay'))} ms; ` +
          `ratio p50 relay/direct ${(pct(rows.relay.latencies, 50) / pct(rows.direct.latencies, 50)).toFixed(2)}`,
      );
    }
  } finally {
    services.kill('SIGTERM');
    echo.kill('SIGTERM');
    await sleep(500);
    rmSync(data, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
