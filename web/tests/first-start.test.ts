import { readFile } from 'node:fs/promises'
import { join } from 'node:path'
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { frameShown } from './app'
import { nativeReplies, serviceReplies } from './fixtures'
import { launchChromium, openPage, userAgents, type OpenOptions, type Replies } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

const startReplies: Replies = nativeReplies

async function startApp(options: Partial<OpenOptions> = {}) {
  const opened = await openPage(browser, { distDir: inject('pageDir'), replies: startReplies, service: serviceReplies, ...options })
  await frameShown(opened, options.pauseClock === true)
  return opened
}

function desktopFields(opened: Awaited<ReturnType<typeof startApp>>) {
  return opened.page.evaluate(() => {
    const desktop = window.__TV_DESKTOP__!
    return {
      apiBase: desktop.apiBase,
      version: desktop.version,
      platform: desktop.platform,
      native: typeof desktop.native.detect,
      updater: [typeof desktop.updater.check, typeof desktop.updater.install],
    }
  })
}

describe('the first start', () => {
  it('asks the version, publishes the desktop object and shows the frame', async () => {
    const opened = await startApp()
    const { page, problems, sentMessages } = opened

    expect(await page.title()).toBe('CorvelSkiffwell')
    expect((await sentMessages())[0]).toBe('{"id":1,"cmd":"plugin:app|version","args":{}}')
    const fields = await desktopFields(opened)
    expect(fields).toMatchObject({ version: '0.1.197', platform: 'macos', native: 'function', updater: ['function', 'function'] })
    expect(fields.apiBase).toMatch(/^https:\/\/.*[^/]$/)

    expect(await page.locator('header').textContent()).toContain('CorvelSkiffwell')
    expect(await page.locator('header img').evaluate((image: HTMLImageElement) => image.naturalWidth)).toBeGreaterThan(0)
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toContain('Noto Sans SC')
    expect(problems).toEqual([])
  })

  it('loads the self-update and restart modules only when they are used', async () => {
    const { requestedPaths } = await startApp()
    expect(requestedPaths.filter((path) => /\/(app|App)-[\w-]+\.js$/.test(path))).toHaveLength(2)
    expect(requestedPaths.some((path) => /\/(updater|process)-[\w-]+\.js$/.test(path))).toBe(false)
  })

  it.each([
    ['a failed version query gives the empty version', userAgents.mac, { err: 'Command plugin:app|version not found' }, '', 'macos'],
    ['a Windows user agent', userAgents.windows, { ok: '0.1.197' }, '0.1.197', 'windows'],
    ['any other user agent', userAgents.linux, { ok: '0.1.197' }, '0.1.197', 'linux'],
  ])('%s', async (_case, userAgent, versionReply, version, platform) => {
    const opened = await startApp({ userAgent, replies: { ...startReplies, 'plugin:app|version': versionReply } })
    expect(await desktopFields(opened)).toMatchObject({ version, platform })
    expect(opened.problems).toEqual([])
  })

  it('serves the images the views use, the logo under both of its paths', async () => {
    const { page, problems } = await startApp()
    const viewImages = ['/assets/icons/claude.svg', '/assets/icons/deepseek.svg', '/assets/icons/openai.svg', '/assets/icons/workbuddy.svg', '/brand-logo.png']
    const widths = await page.evaluate(
      (paths) =>
        Promise.all(
          paths.map(
            (path) =>
              new Promise<number>((resolve) => {
                const image = new Image()
                image.onload = () => resolve(image.naturalWidth)
                image.onerror = () => resolve(0)
                image.src = path
              }),
          ),
        ),
      viewImages,
    )
    expect(widths.every((width) => width > 0)).toBe(true)
    const pageDir = inject('pageDir')
    expect(await readFile(join(pageDir, 'assets/app-icon.png'))).toEqual(await readFile(join(pageDir, 'brand-logo.png')))
    expect(problems).toEqual([])
  })

  it('looks for an update once, four seconds after the frame is shown', async () => {
    const { page, sentMessages, sentCalls, requestedPaths } = await startApp({ fakeClock: true, pauseClock: true })
    await page.clock.runFor(3_900)
    expect((await sentMessages()).some((text) => text.includes('plugin:updater|check'))).toBe(false)
    await page.clock.runFor(200)
    await expect.poll(async () => (await sentCalls()).filter((call) => call.cmd === 'plugin:updater|check').map((call) => call.args)).toEqual([{}])
    await page.clock.runFor(60_000)
    expect((await sentMessages()).filter((text) => text.includes('plugin:updater|check'))).toHaveLength(1)
    expect(requestedPaths.some((path) => /\/updater-[\w-]+\.js$/.test(path))).toBe(true)
  })

  it('moves the window from its title bar and maximises it on a double click', async () => {
    const { page, sentMessages } = await startApp()
    await page.locator('header').click({ position: { x: 300, y: 20 } })
    await page.locator('header').dblclick({ position: { x: 300, y: 20 } })
    const windowCalls = (await sentMessages()).filter((text) => text.includes('window_control')).map((text) => JSON.parse(text).args)
    expect(windowCalls).toEqual([{ action: 'compact' }, { action: 'drag' }, { action: 'drag' }, { action: 'toggle-maximize' }])
  })
})

describe('the bridge in the page', () => {
  it('carries progress records on the call’s channel before its answer', async () => {
    const { page, sentMessages } = await startApp({
      replies: {
        ...startReplies,
        install_or_update_codex: { records: [{ stage: 'download', percent: 10 }, { stage: 'verify' }, { percent: 100 }], ok: null },
      },
    })
    const seen = await page.evaluate(async () => {
      const percents: number[] = []
      await window.__TV_DESKTOP__!.native.install('codex', (percent) => percents.push(percent))
      return percents
    })
    expect(seen).toEqual([10, 100])
    const sent = (await sentMessages()).map((text) => JSON.parse(text))
    expect(sent.filter((call) => call.cmd === 'install_or_update_codex').map((call) => call.args)).toEqual([{ onProgress: { __tavoChannel: 1 } }])
  })

  it('surfaces a refused command as an error with the native text', async () => {
    const { page } = await startApp()
    const message = await page.evaluate(() => window.__TV_DESKTOP__!.native.uninstall('codex').catch((error: Error) => error.message))
    expect(message).toBe('Command uninstall_client not found')
  })

  it('runs a self-update through the shell and restarts', async () => {
    const { page, sentMessages } = await startApp({
      replies: {
        ...startReplies,
        'plugin:updater|check': { ok: { version: '0.1.198', currentVersion: '0.1.197', notes: '', date: null } },
        'plugin:updater|download_and_install': {
          records: [
            { event: 'Started', data: { contentLength: 2_000 } },
            { event: 'Progress', data: { chunkLength: 1_000 } },
            { event: 'Progress', data: { chunkLength: 1_000 } },
            { event: 'Finished', data: {} },
          ],
          ok: null,
        },
        'plugin:process|restart': { never: true },
      },
    })
    await page.evaluate(() => {
      const progress: number[] = []
      Object.assign(window, { progress })
      void window.__TV_DESKTOP__!.updater.install((value) => progress.push(value))
    })
    await expect.poll(() => page.evaluate(() => (window as unknown as { progress: number[] }).progress)).toEqual([0, 50, 99, 100])
    const pluginCommands = async () =>
      (await sentMessages()).map((text) => JSON.parse(text).cmd).filter((cmd: string) => cmd.startsWith('plugin:'))
    await expect
      .poll(pluginCommands)
      .toEqual(['plugin:app|version', 'plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart'])
  })
})
