import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { callsOf, signedInAdvanced, startApp, toast } from './app'
import { launchChromium, type OpenOptions } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

const start = (options: Partial<OpenOptions> = {}) => startApp(browser, options)

const items = [
  { id: 'welcome', updatedAt: '2026-12-01', tone: 'promo', title: '新用户注册即送积分', body: '注册后选一个工具。\n积分按实际用量扣。', linkUrl: 'https://www.corvel.example/events' },
  { id: 'upkeep', updatedAt: '2026-12-10', tone: 'warn', title: '中转线路维护' },
]
const opsWith = (desktop: Record<string, string>) => ({ 'GET /app-api/ops': { body: { desktop } } })

describe('the announcement bar', () => {
  it('shows the update notice and the announcements in turn, opens, follows and dismisses them for good', async () => {
    const opened = await start({
      storage: signedInAdvanced,
      fakeClock: true,
      replies: { open_external_url: { ok: null } },
      service: { ...opsWith({ latestVersion: '0.2.0', minVersion: '0.1.0' }), 'GET /app-api/announcements': { body: { items } } },
    })
    const { page } = opened
    const bar = page.getByRole('region', { name: '公告' })
    await bar.getByText('新版本 v0.2.0 可用').waitFor()
    await bar.getByText('点右侧「立即更新」，装完自动重启').waitFor()
    await bar.getByRole('button', { name: '下一条' }).getByText('1/3').waitFor()
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000)

    await page.clock.runFor(6_000)
    await bar.getByText('新用户注册即送积分').waitFor()
    // The title opens the whole body; an open entry stays while time goes by.
    await bar.getByRole('button', { name: /新用户注册即送积分/ }).click()
    await bar.getByText('注册后选一个工具。 积分按实际用量扣。').waitFor()
    await page.clock.runFor(12_000)
    expect(await bar.getByRole('button', { name: '下一条' }).textContent()).toBe('2/3')
    await bar.getByRole('button', { name: '查看详情 →' }).click()
    await expect.poll(() => callsOf(opened, 'open_external_url')).toEqual([{ url: items[0]!.linkUrl }])

    await bar.getByRole('button', { name: '下一条' }).click()
    await bar.getByText('中转线路维护').waitFor()
    await bar.getByRole('button', { name: '关闭' }).click()
    await bar.getByText('新版本 v0.2.0 可用').waitFor()
    await bar.getByRole('button', { name: '关闭' }).click()
    await bar.getByText('新用户注册即送积分').waitFor()
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('tv.dismissed')))!)).toEqual(['upkeep:2026-12-10', 'update:0.2.0'])
    expect(await bar.getByRole('button', { name: '下一条' }).count()).toBe(0)

    // Dismissals hold across a restart; an edited announcement shows again.
    await page.reload()
    await bar.getByText('新用户注册即送积分').waitFor()
    expect(await bar.getByText('中转线路维护').count()).toBe(0)
    expect(await bar.getByText('新版本 v0.2.0 可用').count()).toBe(0)
  })

  it('starts the self-update from the update notice', async () => {
    const opened = await start({ storage: signedInAdvanced, service: opsWith({ latestVersion: '0.2.0' }) })
    const bar = opened.page.getByRole('region', { name: '公告' })
    await bar.getByRole('button', { name: '立即更新 →' }).click()
    // The scripted shell offers no update when the run checks again.
    await toast(opened).getByText('更新失败：服务器没返回可用更新').waitFor()
    expect(await callsOf(opened, 'plugin:updater|check')).not.toEqual([])
  })

  it('shows nothing when every entry is dismissed and no update is out', async () => {
    const opened = await start({
      storage: { ...signedInAdvanced, 'tv.dismissed': '["welcome:2026-12-01","upkeep:2026-12-10"]' },
      service: { ...opsWith({ latestVersion: '0.1.197' }), 'GET /app-api/announcements': { body: { items } } },
    })
    await opened.page.getByText('当前配置').waitFor()
    await expect.poll(() => opened.serviceRequests.filter((request) => request.path === '/app-api/announcements').length).toBeGreaterThan(0)
    expect(await opened.page.getByRole('region', { name: '公告' }).count()).toBe(0)
  })
})

describe('the forced update', () => {
  it.each([
    ['names the minimum without a latest version', { minVersion: '0.1.200' }, '需要更新到 v0.1.200', '当前版本 v0.1.197 已停止支持，请下载最新版本后继续使用。'],
    ['names the latest version and the note', { latestVersion: '0.2.0', minVersion: '0.1.200', updateNote: '旧版本的线路已关闭' }, '需要更新到 v0.2.0', '当前版本 v0.1.197 已停止支持：旧版本的线路已关闭'],
  ])('covers the page and cannot be closed: %s', async (_, desktop, heading, text) => {
    const updateUrl = 'https://www.corvel.example/download'
    const opened = await start({
      storage: { ...signedInAdvanced, 'tv.dismissed': '["update:0.2.0"]' },
      replies: { open_external_url: { ok: null } },
      service: opsWith({ ...desktop, updateUrl }),
    })
    const { page } = opened
    const dialog = page.getByRole('alertdialog', { name: heading })
    await dialog.getByText(text).waitFor()

    await page.keyboard.press('Escape')
    await page.mouse.click(5, 5)
    expect(await dialog.isVisible()).toBe(true)
    // Nothing behind it can be reached.
    await expect(page.getByRole('button', { name: '我的积分' }).click({ timeout: 1_000 })).rejects.toThrow()
    expect(await page.getByText('当前配置').isVisible()).toBe(true)

    await dialog.getByRole('button', { name: '下载新版本' }).click()
    await expect.poll(() => callsOf(opened, 'open_external_url')).toEqual([{ url: updateUrl }])
    expect(await dialog.isVisible()).toBe(true)
  })
})
