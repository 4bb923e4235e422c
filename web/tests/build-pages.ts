import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import type { TestProject } from 'vitest/node'
import { pageSettings } from './fixtures'

declare module 'vitest' {
  export interface ProvidedContext {
    /** The built page under test: CMake's build when it names one, else a build of our own. */
    pageDir: string
    /** The page built without a web application service origin. */
    missingAddressPageDir: string
  }
}

const webRoot = fileURLToPath(new URL('..', import.meta.url))

async function buildPage(outDir: string, apiBase: string): Promise<string> {
  // Vitest runs with NODE_ENV=test, which would make this a development build of React.
  process.env.NODE_ENV = 'production'
  await build({
    root: webRoot,
    configFile: join(webRoot, 'vite.config.ts'),
    logLevel: 'warn',
    // The settings CMake hands its own build, so either page opens the same addresses.
    define: { __TAVO_API_BASE__: JSON.stringify(apiBase), __TAVO_PAGE_SETTINGS__: JSON.stringify(pageSettings) },
    build: { outDir, emptyOutDir: true },
  })
  return outDir
}

export default async function setup(project: TestProject) {
  const scratch = await mkdtemp(join(tmpdir(), 'tavo-web-'))
  project.provide('pageDir', process.env.TAVO_WEB_DIST_DIR || (await buildPage(join(scratch, 'page'), 'https://app.test.invalid/')))
  project.provide('missingAddressPageDir', await buildPage(join(scratch, 'missing-address'), ''))
  return () => rm(scratch, { recursive: true, force: true })
}
