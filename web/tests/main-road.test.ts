import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { callsOf, screenshot, sentEvents, signedInAdvanced, startApp, toast, type Opened } from './app'
import { claudeDesktopStatus } from './fixtures'
import { launchChromium, type OpenOptions, type Replies } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

const start = (options: Partial<OpenOptions> = {}) => startApp(browser, options)
const toolStatus = (opened: Opened) => opened.page.getByTestId('tool-status').textContent()

describe('the editions', () => {
  it('starts in the basic edition, sized compact, and loads none of the account data', async () => {
    const opened = await start()
    const { page } = opened
    await expect.poll(() => callsOf(opened, 'window_control')).toEqual([{ action: 'compact' }])
    await page.getByRole('group', { name: '版本切换' }).waitFor()
    expect(await page.getByRole('button', { name: '基础版' }).getAttribute('aria-pressed')).toBe('true')
    await page.getByText('安装 / 更新').waitFor()
    await expect.poll(() => page.getByText('v26.1.3').count()).toBe(1)
    await page.setViewportSize({ width: 480, height: 240 })
    await screenshot(opened, 'basic-edition')

    const paths = opened.serviceRequests.map((request) => request.path)
    expect(paths.filter((path) => /\/app-api\/(auth|ops|pricing|ledger)/.test(path))).toEqual([])
    expect((await opened.sentCalls()).some((call) => call.cmd === 'list_codex_accounts')).toBe(false)
    expect(opened.problems).toEqual([])
  })

  it('switches to the advanced edition, sized regular, and loads its data', async () => {
    const opened = await start()
    const { page } = opened
    await page.getByRole('button', { name: '高级版' }).click()
    await expect.poll(() => callsOf(opened, 'window_control')).toEqual([{ action: 'compact' }, { action: 'regular' }])
    await expect.poll(() => opened.serviceRequests.map((request) => `${request.method} ${request.path}`)).toEqual(
      expect.arrayContaining(['GET /app-api/pricing', 'GET /app-api/ops', 'GET /app-api/auth', 'GET /app-api/ledger']),
    )
    await expect.poll(() => callsOf(opened, 'list_codex_accounts')).toEqual([{}])
    // The restored account shows its balance and unlocks the account entries.
    await page.getByRole('button', { name: '会员订阅' }).waitFor()
    await page.getByText('完整功能').waitFor()
    await page.getByText('小林').waitFor()
    expect(await page.evaluate(() => localStorage.getItem('tv:edition'))).toBe('"advanced"')
    await page.setViewportSize({ width: 860, height: 620 })
    await screenshot(opened, 'advanced-edition')
    expect(opened.problems).toEqual([])
  })

  it('sends the version and client headers, and the session once it has one', async () => {
    const opened = await start({ storage: { ...signedInAdvanced, 'tv.session': 'tok-7' } })
    await expect.poll(() => opened.serviceRequests.find((request) => request.path === '/app-api/auth')).toBeTruthy()
    const auth = opened.serviceRequests.find((request) => request.path === '/app-api/auth')!
    expect(auth.headers).toMatchObject({ 'x-tv-client': 'desktop', 'x-tv-version': '0.1.197', authorization: 'Bearer tok-7' })
    expect(auth.headers['content-type']).toBeUndefined()
  })
})

describe('the promotion ticker', () => {
  it('slides one item forward every 3 seconds, from the last item on to the first as well', async () => {
    const opened = await start({ fakeClock: true, pauseClock: true })
    const { page } = opened
    const ticker = page.getByLabel('工具广告')
    const strip = ticker.locator('> div')
    // Each slide the strip starts, as its offsets in pixels from and to.
    await strip.evaluate((element) => {
      const slides: number[][] = []
      ;(window as unknown as { __slides: number[][] }).__slides = slides
      element.addEventListener('transitionrun', () => {
        for (const slide of element.getAnimations()) {
          slides.push((slide.effect as KeyframeEffect).getKeyframes().map((frame) => new DOMMatrix(String(frame.transform)).m42))
        }
      })
    })
    const slides = () => page.evaluate(() => (window as unknown as { __slides: number[][] }).__slides)
    const offset = () => strip.evaluate((element) => new DOMMatrix(getComputedStyle(element).transform).m42)

    for (const [step, tag] of ['新', '福利', '公告', '热门', '新'].entries()) {
      await page.clock.runFor(3_000)
      await expect.poll(async () => (await slides()).length).toBe(step + 1)
      await expect.poll(() => strip.evaluate((element) => element.getAnimations().length)).toBe(0)
      // Only the item in view can be reached, never the copy standing in for the first.
      expect(await ticker.getByRole('button').allTextContents()).toEqual([expect.stringContaining(tag)])
    }
    expect(await slides()).toEqual([
      [0, -32],
      [-32, -64],
      [-64, -96],
      [-96, -128],
      [0, -32],
    ])
    expect(await offset()).toBe(-32)
  })
})

describe('launching with the points method', () => {
  it('asks the service for the relay settings, configures, applies and launches Codex', async () => {
    const opened = await start({ storage: signedInAdvanced })
    const { page } = opened
    await page.getByText('就绪').waitFor()
    await page.getByRole('button', { name: '启动' }).click()
    await expect.poll(() => toolStatus(opened)).toMatch(/^运行中 00:0\d · 本次消耗 0\.000 积分 · 余额 42\.5$/)

    expect(opened.serviceRequests.filter((request) => request.path.startsWith('/app-api/client-config'))).toMatchObject([
      { method: 'GET', path: '/app-api/client-config?codex=gpt-6-sol' },
    ])
    const road = (await opened.sentCalls())
      .filter((call) => ['apply_client_config', 'apply_changes', 'launch_client'].includes(call.cmd))
      .map(({ cmd, args }) => ({ cmd, args }))
    expect(road).toEqual([
      {
        cmd: 'apply_client_config',
        args: { input: { apiKey: 'sk-tavo-3f9a0c1d2e4b5a6c', tool: 'codex', config: { baseUrl: 'https://relay.test/v1', model: 'gpt-6-sol' } } },
      },
      { cmd: 'apply_changes', args: {} },
      { cmd: 'launch_client', args: { clientId: 'codex' } },
    ])
    await expect.poll(() => sentEvents(opened)).toEqual([
      { type: 'config_ok', tool: 'codex', detail: 'sub' },
    ])
    await screenshot(opened, 'advanced-running')

    // The same button now stops the run.
    await page.getByRole('button', { name: '停止' }).click()
    await toast(opened).getByText('Codex 已停止').waitFor()
    expect(await callsOf(opened, 'stop_client')).toEqual([{ clientId: 'codex' }])
    expect(opened.problems).toEqual([])
  })

  it('stops at a failed apply result and shows its message', async () => {
    const failed = { clientId: 'codex', clientName: 'Codex', success: false, message: '已经恢复本次修改：Codex 配置读回不一致', configPath: '', backupPath: null }
    const opened = await start({ storage: signedInAdvanced, replies: { apply_changes: { ok: [failed] } } })
    const { page } = opened
    await page.getByText('就绪').waitFor()
    await page.getByRole('button', { name: '启动' }).click()
    await toast(opened).getByText(failed.message).waitFor()
    expect(await callsOf(opened, 'launch_client')).toEqual([])
    await page.getByText('就绪').waitFor()
    await expect.poll(() => sentEvents(opened)).toEqual([
      { type: 'config_fail', tool: 'codex', detail: `sub: ${failed.message}` },
    ])
  })

  it('sends a locked model to the plans instead of launching', async () => {
    const opened = await start({ storage: { ...signedInAdvanced, 'tv:selModel': '{"codex":"gpt-6-sol","claude":"Claude Code 全模型"}', 'tv:tool': '"claude"' } })
    const { page } = opened
    await page.getByRole('heading', { name: 'Claude Desktop' }).waitFor()
    await page.getByRole('button', { name: '启动' }).click()
    await toast(opened).getByText('该模型需要 Pro 订阅卡').waitFor()
    expect(opened.serviceRequests.some((request) => request.path.startsWith('/app-api/client-config'))).toBe(false)
    expect((await opened.sentCalls()).some((call) => call.cmd === 'apply_claude_desktop_config' || call.cmd === 'launch_client')).toBe(false)
  })
})

describe('the run watch', () => {
  async function launchWithClock(isRunning: Replies[string]) {
    const opened = await start({ storage: signedInAdvanced, fakeClock: true, replies: { is_client_running: isRunning } })
    const { page } = opened
    await page.getByText('就绪').waitFor()
    // From here on time moves only when the test says so.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000)
    await page.getByRole('button', { name: '启动' }).click()
    await expect.poll(() => toolStatus(opened)).toMatch(/^运行中/)
    return opened
  }

  it('resets a tool never seen running after 20 unanswered asks, about 63 seconds after the launch', async () => {
    const opened = await launchWithClock({ ok: false })
    const { page } = opened
    await page.clock.runFor(5_900)
    expect(await callsOf(opened, 'is_client_running')).toEqual([])
    await page.clock.runFor(57_000)
    expect(await callsOf(opened, 'is_client_running')).toHaveLength(19)
    expect(await toolStatus(opened)).toMatch(/^运行中/)
    await page.clock.runFor(200)
    await toast(opened).getByText('Codex 没有成功启动，已重置状态').waitFor()
    expect(await callsOf(opened, 'is_client_running')).toHaveLength(20)
    await page.getByText('就绪').waitFor()
    await page.clock.runFor(30_000)
    expect(await callsOf(opened, 'is_client_running')).toHaveLength(20)
  })

  it('reports a tool closed on the second miss in a row after it ran', async () => {
    // Running, one miss, running again, then gone: only the second miss in a row ends the run.
    const opened = await launchWithClock([{ ok: true }, { ok: false }, { ok: true }, { ok: false }])
    const { page } = opened
    await page.clock.runFor(15_100)
    expect(await callsOf(opened, 'is_client_running')).toHaveLength(4)
    expect(await toolStatus(opened)).toMatch(/^运行中 00:15/)
    await page.clock.runFor(3_000)
    await toast(opened).getByText('Codex 已关闭').waitFor()
    expect(await callsOf(opened, 'is_client_running')).toHaveLength(5)
  })
})

describe('the proxy view', () => {
  it('reads, refuses a blank address, saves, clears and reports a failure with its prefix', async () => {
    const opened = await start({
      storage: signedInAdvanced,
      replies: { get_codex_proxy: { ok: 'http://127.0.0.1:7890' }, set_codex_proxy: [{ ok: null }, { ok: null }, { err: '代理地址格式无效' }] },
    })
    const { page } = opened
    await page.getByRole('button', { name: '网络代理' }).click()
    const field = page.getByLabel('代理地址')
    await expect.poll(() => field.inputValue()).toBe('http://127.0.0.1:7890')

    await field.fill('   ')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await toast(opened).getByText('请填写代理地址').waitFor()
    expect(await callsOf(opened, 'set_codex_proxy')).toEqual([])

    await field.fill('  socks5h://127.0.0.1:10808 ')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await toast(opened).getByText('代理已保存，与官方 Codex 共用').waitFor()
    expect(await field.inputValue()).toBe('socks5h://127.0.0.1:10808')

    await page.getByRole('button', { name: '清除', exact: true }).click()
    await toast(opened).getByText('代理已清除').waitFor()
    expect(await field.inputValue()).toBe('')

    await field.fill('bad proxy')
    await page.getByRole('button', { name: '保存', exact: true }).click()
    await toast(opened).getByText('保存代理失败：代理地址格式无效').waitFor()
    expect(await field.inputValue()).toBe('bad proxy')
    expect(await callsOf(opened, 'set_codex_proxy')).toEqual([{ proxy: 'socks5h://127.0.0.1:10808' }, { proxy: null }, { proxy: 'bad proxy' }])
  })
})

describe('the custom API view', () => {
  it('tests the address through the service, saves, and launches the tool with it', async () => {
    const opened = await start({
      storage: signedInAdvanced,
      service: { 'POST /app-api/test-endpoint': { body: { ok: true, ms: 132, modelFound: false } } },
    })
    const { page } = opened
    await page.getByText('就绪').waitFor()
    await page.getByRole('radio', { name: /自定义 API/ }).getByRole('button', { name: '编辑' }).click()
    await page.getByRole('heading', { name: 'API 配置' }).waitFor()
    await page.getByLabel('配置名称').fill('公司网关')
    await page.getByLabel('API 地址').fill('https://gateway.corp.test/v1')
    await page.getByLabel('API Key').fill('sk-corp-000111222333')
    await page.getByLabel('模型 ID').fill('corp-coder')
    await page.getByRole('button', { name: '测试连接' }).click()
    await page.getByText('连接正常 · 132ms · 未找到模型 corp-coder').waitFor()
    expect(opened.serviceRequests.find((request) => request.path === '/app-api/test-endpoint')?.body).toEqual({
      url: 'https://gateway.corp.test/v1',
      key: 'sk-corp-000111222333',
      model: 'corp-coder',
    })

    await page.getByRole('button', { name: '保存配置' }).click()
    await page.getByText('公司网关 · corp-coder').waitFor()
    expect(await page.getByRole('radio', { name: /自定义 API/ }).getAttribute('aria-checked')).toBe('true')
    await page.getByRole('button', { name: '启动' }).click()
    await expect.poll(() => toolStatus(opened)).toMatch(/^运行中/)
    expect(await callsOf(opened, 'apply_client_config')).toEqual([
      { input: { apiKey: 'sk-corp-000111222333', tool: 'codex', config: { baseUrl: 'https://gateway.corp.test/v1', model: 'corp-coder' } } },
    ])
    expect(opened.serviceRequests.some((request) => request.path.startsWith('/app-api/client-config'))).toBe(false)
  })
})

describe('the client settings of the home view', () => {
  it('masks the saved key, opens the configuration folder and clears the managed configuration', async () => {
    const opened = await start({
      storage: signedInAdvanced,
      replies: {
        get_saved_connection: { ok: { requestUrl: 'https://relay.test/v1', apiKey: 'sk-12345678', model: 'gpt-6-sol' } },
        open_client_location: [{ ok: null }, { err: '打开失败：找不到目录' }],
        clear_client_config: { ok: [] },
      },
    })
    const { page } = opened
    const box = page.locator('section', { has: page.getByRole('heading', { name: '当前配置' }) })
    await box.getByText('https://relay.test/v1').waitFor()
    expect(await box.textContent()).toContain('••••')
    expect(await box.textContent()).not.toContain('sk-1234')

    await page.getByRole('button', { name: '打开目录' }).click()
    await toast(opened).getByText('已打开 Codex 的配置目录').waitFor()
    await page.getByRole('button', { name: '打开目录' }).click()
    await toast(opened).getByText('打开目录失败：打开失败：找不到目录').waitFor()
    expect(await callsOf(opened, 'open_client_location')).toEqual([
      { clientId: 'codex', location: 'configuration' },
      { clientId: 'codex', location: 'configuration' },
    ])

    await opened.setReply('get_saved_connection', { ok: null })
    await page.getByRole('button', { name: '清除配置' }).click()
    await page.getByRole('button', { name: '确认清除' }).click()
    await toast(opened).getByText('已清除 Codex 的 TAVO 受管配置，账号与本地会话保留').waitFor()
    await box.getByText('当前没有 TAVO 受管配置').waitFor()
    expect(await callsOf(opened, 'clear_client_config')).toEqual([{ clientId: 'codex' }])
  })

  it('shows the relay connection details with a long key cut in the middle', async () => {
    const opened = await start({ storage: signedInAdvanced })
    const { page } = opened
    await page.getByRole('button', { name: '连接信息' }).click()
    const details = page.locator('dl').filter({ hasText: 'Base URL' }).first()
    await details.getByText('https://relay.test/v1').waitFor()
    expect(await details.textContent()).toContain('sk-tavo••••5a6c')
    expect(await details.textContent()).toContain('模型gpt-6-sol')
  })
})

// Claude Desktop is connected through its gateway profile, never through the managed files.
describe('clearing Claude Desktop', () => {
  it.each([
    ['refuses to clear a Claude Desktop that was never connected', false, '清除配置失败：Claude Desktop 当前没有 TAVO 受管配置。'],
    ['disconnects a connected Claude Desktop', true, '已清除 Claude Desktop 的 TAVO 受管配置，账号与本地会话保留'],
  ])('%s', async (_, configured, text) => {
    const opened = await start({
      storage: { 'tv:tool': '"claude"' },
      replies: { claude_desktop_status: claudeDesktopStatus(configured), disable_claude_desktop_config: { ok: null } },
    })
    const { page } = opened
    await page.getByRole('button', { name: '清除配置' }).click()
    await page.getByRole('button', { name: '确认清除' }).click()
    await toast(opened).getByText(text).waitFor()
    expect(await callsOf(opened, 'disable_claude_desktop_config')).toEqual(configured ? [{}] : [])
    expect(await callsOf(opened, 'clear_client_config')).toEqual([])
  })
})
