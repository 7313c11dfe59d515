// Sign-in hand-off benchmark: from the "deep-link-url" event reaching the main window to the
// workspace painted with the user's name (the frame after it is in the page), median of 10, on
// the real executable against the local services. Each run signs out first, so every link
// installs a new session.
// Run: npx tsx tests/bench/signin.bench.ts   (needs a built tree)
import { App, waitFor } from '../e2e/harness/app';
import { startDisplay } from '../e2e/harness/display';
import { LocalServices } from '../e2e/harness/services';

const RUNS = Number(process.env.BENCH_RUNS ?? 10);
const EMAIL = 'bench@example.com';
const PASSWORD = 'password-123';

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function main() {
  const display = await startDisplay();
  const services = await LocalServices.start();
  const app = await App.launch(display);
  try {
    await services.admin('users', {
      email: EMAIL,
      password: PASSWORD,
      metadata: { full_name: 'Bench User' },
    });
    const page = await app.page('/desktop');
    const times: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      await waitFor('the sign-in screen', () =>
        page.eval<boolean>(`!!document.querySelector('[data-testid=sign-in-screen]')`),
      );
      const link = await services.signInLink(EMAIL, PASSWORD);
      const ms = await page.eval<number>(`new Promise((resolve, reject) => {
        const start = performance.now();
        const check = () => {
          if (document.querySelector('[data-testid=account-name]')?.textContent === 'Bench User')
            requestAnimationFrame(() => resolve(performance.now() - start));
          else if (performance.now() - start > 20000) reject(new Error('not signed in within 20 s'));
          else requestAnimationFrame(check);
        };
        window.__QUILLORY_BRIDGE__.emit('deep-link-url', ${JSON.stringify(link)}).then(check, reject);
      })`);
      times.push(ms);
      await page.eval(`(async () => {
        document.querySelector('[aria-label="Account menu"]').click();
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
        [...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent === 'Log out').click();
      })()`);
      await new Promise((resolve) => setTimeout(resolve, 1500)); // the page loads the sign-in screen
    }
    console.log(
      `Deep link received → workspace painted with the user's name, median of ${RUNS}: ${median(times).toFixed(0)} ms (min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)})`,
    );
  } finally {
    await app.stop();
    await services.stop();
    await display.stop();
  }
}

void main().then(
  () => process.exit(0),
  (error: unknown) => {
    console.error(error);
    process.exit(1);
  },
);
