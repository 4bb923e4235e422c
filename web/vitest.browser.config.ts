import { defineConfig } from 'vitest/config'

// Drives the built page in Debian's Chromium with a scripted desktop bridge.
export default defineConfig({
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/build-pages.ts'],
    // Each file drives its own Chromium: on a two-core machine more than two at once only
    // starve each other until every scenario overruns its timeout.
    maxWorkers: 2,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // A browser on a busy two-core machine can take longer than the default second to render.
    expect: { poll: { timeout: 10_000 } },
  },
})
