import { defineConfig } from 'vitest/config'

// Drives the built page in Debian's Chromium with a scripted desktop bridge.
export default defineConfig({
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/build-pages.ts'],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // A browser on a busy two-core machine can take longer than the default second to render.
    expect: { poll: { timeout: 10_000 } },
  },
})
