import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real executable: one at a time, with room for start-up. A case that
// fails is tried once more (a real application on a shared machine has its slow moments); the
// test run's summary lists every case that passed only then, so none goes unseen.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.e2e.test.ts'],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
    retry: 1,
  },
});
