import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['test/**/*.test.ts'],
    // one service instance per file; files run one after another on this shared machine
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
