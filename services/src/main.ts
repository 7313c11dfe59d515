// Entry point: `start.sh` runs this. Starts every local service in one process, prints
// "services ready" once all listeners are up, and stops cleanly on SIGTERM or SIGINT.
import { startServices } from './app.ts';
import { ensureSecrets, optionsFromEnv, writeBuildSettings } from './config.ts';

const DEMO_SCRIPT = [
  'Tell me about yourself and the projects you are most proud of',
  'How would you design a rate limiter for a public API',
  'Write a function that reverses a string',
  'Tell me about a time you disagreed with a teammate',
];

async function main(): Promise<void> {
  const opts = optionsFromEnv();
  const log = (line: string) => process.stderr.write(`[services] ${line}\n`);
  if (process.argv.includes('--setup-only')) {
    const secrets = ensureSecrets(opts.dataDir);
    const path = writeBuildSettings(opts, secrets);
    log(`setup done: ${path}`);
    return;
  }
  const svc = await startServices(opts, log);
  // With the scripted recognizer, speech streams get these lines unless a test sets a script.
  svc.speech.scripts.set(
    'default',
    DEMO_SCRIPT.map((text) => ({ text })),
    true,
  );
  log(
    `web ${svc.origins.web}  backend ${svc.origins.backend}  speech ${svc.origins.speech}  data ${opts.dataDir}`,
  );
  process.stdout.write('services ready\n');
  let stopping = false;
  const stop = (signal: string) => {
    if (stopping) return;
    stopping = true;
    log(`${signal}: stopping`);
    const force = setTimeout(() => process.exit(1), 5000);
    force.unref();
    svc.close().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
}

main().catch((e: unknown) => {
  process.stderr.write(
    `[services] failed to start: ${e instanceof Error ? e.message : String(e)}\n`,
  );
  process.exit(1);
});
