import { mkdir } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { Browser } from 'playwright-core'
import { expect, inject } from 'vitest'
import { account, nativeReplies, serviceReplies } from './fixtures'
import { openPage, type OpenOptions } from './harness'

/** Local storage of a user signed in on the advanced edition, past the first-run guide. */
export const signedInAdvanced = {
  'tv:edition': '"advanced"',
  'tv:user': JSON.stringify({ id: account.id, nickname: account.nickname, email: account.email, since: account.since }),
  'tv:onboarded': 'true',
}

/** The built page with the usual native and service answers, changed where the test says. */
export async function startApp(browser: Browser, options: Partial<OpenOptions> = {}) {
  const opened = await openPage(browser, {
    distDir: inject('pageDir'),
    ...options,
    replies: { ...nativeReplies, ...options.replies },
    service: { ...serviceReplies, ...options.service },
  })
  await frameShown(opened, options.pauseClock === true)
  return opened
}

export type Opened = Awaited<ReturnType<typeof openPage>>

/**
 * Waits until the page shows its frame. React reveals the lazily loaded advanced frame only
 * once its fallback has stood for 300 ms of page time, which never passes on a paused clock
 * when the frame's code comes late (a busy machine): once that code has been asked for, page
 * time is let pass in small steps until the frame shows.
 */
export async function frameShown(opened: Opened, clockPaused: boolean) {
  const header = opened.page.locator('header')
  if (clockPaused) {
    const asked = () => opened.requestedPaths.some((path) => path.includes('/AdvancedLayout-'))
    await expect
      .poll(
        async () => {
          if (await header.isVisible()) return true
          if (asked()) await opened.page.clock.runFor(100)
          return false
        },
        { timeout: 30_000 },
      )
      .toBe(true)
  }
  await header.waitFor()
}

export const callsOf = async (opened: Opened, cmd: string) =>
  (await opened.sentCalls()).filter((call) => call.cmd === cmd).map((call) => call.args)
export const requestsTo = (opened: Opened, path: string) => opened.serviceRequests.filter((request) => request.path === path)
export const toast = (opened: Opened) => opened.page.getByRole('status').filter({ hasNotText: /^$/ })
/** The bodies of the usage events the page sent, in order. */
export const sentEvents = (opened: Opened) => requestsTo(opened, '/app-api/events').map((request) => request.body)

// Screenshots are test artefacts for a person to look at, not compared.
const screenshotDir = process.env.TAVO_SCREENSHOT_DIR || join(tmpdir(), 'tavo-page-screenshots')

export async function screenshot(opened: Opened, name: string) {
  await mkdir(screenshotDir, { recursive: true })
  await opened.page.screenshot({ path: join(screenshotDir, `${name}.png`) })
}

/**
 * Waits until the page has read its `count`-th answer to `path` (or failed to get it), and
 * has drawn whatever that answer led to: React draws in tasks of its own, queued before ours.
 */
export async function answerRead(opened: Opened, path: string, count = 1) {
  await expect.poll(async () => (await opened.answersRead()).filter((read) => read === path).length).toBeGreaterThanOrEqual(count)
  for (let task = 0; task < 3; task++) {
    await opened.page.evaluate(
      () =>
        new Promise((done) => {
          const channel = new MessageChannel()
          channel.port1.onmessage = done
          channel.port2.postMessage(null)
        }),
    )
  }
}

/** The texts nobody may ever read on the page. */
export const garbage = /undefined|null|NaN|Invalid Date|\[object Object\]/
