import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { launchChromium, openPage, userAgents } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

describe('the page built without a service origin', () => {
  it('shows the missing-address page and calls no command', async () => {
    const { page, problems, sentMessages } = await openPage(browser, { distDir: inject('missingAddressPageDir') })
    await expect.poll(() => page.title()).toBe('CorvelSkiffwell · 配置缺失')
    expect(await page.locator('h1').textContent()).toBe('缺少站点地址，无法启动')
    expect(await page.locator('p').textContent()).toBe(
      '这个安装包在构建时没有设置 web_app_service_origin，所以不知道应该连接哪个Corvel站点。 请用下面的命令重新打包，或联系客服获取正式安装包。',
    )
    expect(await page.locator('p code').textContent()).toBe('web_app_service_origin')
    expect(await page.locator('pre').textContent()).toMatch(/-DTAVO_SETTING_web_app_service_origin=https:\/\/\S+/)
    expect(await sentMessages()).toEqual([])
    expect(await page.evaluate(() => '__TV_DESKTOP__' in window)).toBe(false)
    expect(problems).toEqual([])
  })
})

describe('a web view without the colour features', () => {
  const withoutStyleQuery = 'Object.defineProperty(window, "CSS", { value: {}, configurable: true })'
  const withoutColorMix = `{
    const supports = CSS.supports.bind(CSS)
    CSS.supports = (property, value) => !String(value).startsWith('color-mix(') && supports(property, value)
  }`

  it.each([
    ['no style-query function, an Edge version', withoutStyleQuery, userAgents.windowsEdge, '（当前 v109）'],
    ['no color-mix(), no Edge version', withoutColorMix, userAgents.windows, ''],
  ])('shows the component page: %s', async (_case, script, userAgent, versionPart) => {
    const { page, problems, sentMessages } = await openPage(browser, {
      distDir: inject('pageDir'),
      userAgent,
      beforePage: [script],
    })
    await expect.poll(() => page.title()).toBe('CorvelSkiffwell · 需要更新组件')
    expect(await page.locator('h1').textContent()).toBe('请先更新系统组件（30 秒）')
    expect(await page.locator('p').first().textContent()).toBe(
      `这台电脑的 Microsoft Edge WebView2 运行时版本过旧${versionPart}，而新版界面用到了它不支持的特性， 所以按钮、卡片的圆角和配色会显示异常。`,
    )
    const download = page.getByRole('link', { name: '下载 WebView2 运行时' })
    expect(await download.getAttribute('href')).toBe('https://go.microsoft.com/fwlink/p/?LinkId=2124703')
    expect(await download.getAttribute('target')).toBe('_blank')
    expect(await download.getAttribute('rel')).toBe('noreferrer')

    // The retry reloads the page and so runs the bootstrap again.
    const reloaded = page.waitForEvent('load')
    await page.getByRole('button', { name: '我装好了，重新检测' }).click()
    await reloaded
    await expect.poll(() => page.title()).toBe('CorvelSkiffwell · 需要更新组件')
    expect(await sentMessages()).toEqual([])
    expect(problems).toEqual([])
  })
})
