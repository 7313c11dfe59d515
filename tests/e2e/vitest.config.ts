import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real executable: one at a time, with room for start-up.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.e2e.test.ts'],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
