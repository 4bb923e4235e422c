import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { callsOf, requestsTo, screenshot, signedInAdvanced, startApp, toast } from './app'
import { account, claudeDesktopStatus } from './fixtures'
import { launchChromium, type OpenOptions } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

const signedOutAdvanced = { 'tv:edition': '"advanced"', 'tv:onboarded': 'true' }
const signedOut: Partial<OpenOptions> = {
  storage: signedOutAdvanced,
  service: {
    'GET /app-api/auth': { body: { account: null } },
    'GET /app-api/email-code': { body: { required: true } },
    'POST /app-api/email-code': { body: {} },
    'POST /app-api/auth': { body: { account, token: 'tok-new' } },
  },
}

describe('registration', () => {
  it('checks the fields in order, sends the e-mail code once a minute and greets the new user', async () => {
    const opened = await startApp(browser, { ...signedOut, fakeClock: true, pauseClock: true })
    const { page } = opened
    await page.getByRole('button', { name: '注册送 2 积分' }).click()
    await page.getByRole('heading', { name: '注册CorvelSkiffwell' }).waitFor()
    await page.getByText('注册即送 2 积分').waitFor()
    const submit = page.getByRole('button', { name: '注册并登录' })
    const error = page.getByRole('alert')

    const steps: Array<[string, string, string]> = [
      ['邮箱地址', '  Lin@Example.CN ', '密码至少 8 位'],
      ['设置密码（至少 8 位）', '1234567', '密码至少 8 位'],
      ['设置密码（至少 8 位）', 'secret-pass', '两次输入的密码不一致'],
      ['确认密码', 'secret-pass', '请输入 6 位邮箱验证码'],
      ['邮箱验证码', '12a345 6', '请先同意用户协议'],
    ]
    await submit.click()
    await error.getByText('请输入有效的邮箱地址').waitFor()
    for (const [field, value, next] of steps) {
      await page.getByLabel(field, { exact: true }).fill(value)
      await submit.click()
      await error.getByText(next).waitFor()
    }
    expect(await page.getByLabel('邮箱验证码').inputValue()).toBe('123456')

    const sendCode = page.getByRole('button', { name: '获取验证码' })
    await sendCode.click()
    const countdown = page.getByRole('button', { name: /s 后重发$/ })
    await expect.poll(() => countdown.textContent()).toBe('60s 后重发')
    expect(await countdown.isDisabled()).toBe(true)
    await page.clock.runFor(1_000)
    await expect.poll(() => countdown.textContent()).toBe('59s 后重发')
    await page.clock.runFor(59_000)
    await sendCode.waitFor()
    expect(await sendCode.isEnabled()).toBe(true)
    expect(requestsTo(opened, '/app-api/email-code').filter((request) => request.method === 'POST').map((request) => request.body)).toEqual([
      { email: 'lin@example.cn' },
    ])

    await page.getByLabel('邀请码（选填，双方各得 5 积分）').fill('frd88')
    await page.getByLabel('同意《用户协议》与《隐私政策》').check()
    expect(requestsTo(opened, '/app-api/auth').filter((request) => request.method === 'POST')).toEqual([])
    await submit.click()
    const dialog = page.getByRole('dialog', { name: '欢迎使用CorvelSkiffwell' })
    await dialog.waitFor()
    await screenshot(opened, 'signup-celebration')
    expect(requestsTo(opened, '/app-api/auth').filter((request) => request.method === 'POST').map((request) => request.body)).toEqual([
      { action: 'register', email: 'lin@example.cn', password: 'secret-pass', invite: 'FRD88', code: '123456' },
    ])
    expect(await page.evaluate(() => localStorage.getItem('tv.session'))).toBe('tok-new')
    await dialog.getByRole('button', { name: '开始使用' }).click()
    await page.getByRole('button', { name: '会员订阅' }).waitFor()
    expect(opened.problems).toEqual([])
  })

  it('shows the service refusal in the form and keeps what was typed', async () => {
    const opened = await startApp(browser, {
      ...signedOut,
      service: { ...signedOut.service, 'POST /app-api/auth': { status: 400, body: { error: '邮箱或密码错误' } } },
    })
    const { page } = opened
    await page.getByRole('button', { name: '登录', exact: true }).first().click()
    const view = page.locator('main')
    await view.getByLabel('邮箱地址').fill('lin@example.cn')
    await view.getByLabel('密码', { exact: true }).fill('wrong-pass')
    await view.getByLabel('密码', { exact: true }).press('Enter')
    await view.getByRole('alert').getByText('邮箱或密码错误').waitFor()
    expect(await view.getByLabel('邮箱地址').inputValue()).toBe('lin@example.cn')
    expect(await view.getByRole('button', { name: '登录', exact: true }).isEnabled()).toBe(true)
    await view.getByRole('button', { name: '免费注册' }).click()
    expect(await view.getByRole('alert').count()).toBe(0)
  })
})

describe('signing in and out', () => {
  it('signs in from the header, shows the account and signs out of the service and every tool', async () => {
    const opened = await startApp(browser, {
      ...signedOut,
      replies: {
        clear_client_config: { ok: [] },
        claude_desktop_status: claudeDesktopStatus(true),
        disable_claude_desktop_config: { err: 'Claude Desktop 配置目录不可写' },
      },
      service: {
        ...signedOut.service,
        'GET /app-api/ledger': {
          body: { entries: [], orders: [{ id: 'o-77', planId: 'pro5x', method: 'alipay', points: 12, amount: 236.6, date: '2026-12-02 10:00' }] },
        },
      },
    })
    const { page } = opened
    const view = page.locator('main')
    await page.getByRole('button', { name: '登录', exact: true }).first().click()
    await view.getByText('使用注册邮箱和密码登录').waitFor()
    await view.getByLabel('邮箱地址').fill('lin@example.cn')
    await view.getByLabel('密码', { exact: true }).fill('secret-pass')
    await view.getByRole('button', { name: '登录', exact: true }).click()
    await toast(opened).getByText('登录成功').waitFor()
    await page.getByRole('heading', { name: 'Codex' }).waitFor()

    await page.getByTitle('个人中心').click()
    await page.getByText('li***@example.cn · ID u-1024').waitFor()
    const orders = page.getByRole('region', { name: '订单记录' })
    await orders.getByText('1 笔').waitFor()
    expect(await orders.textContent()).toContain('Pro 5x 订阅卡o-77 · 支付宝 · 抵扣 12 积分¥236.612.02 10:00')
    await view.getByRole('button', { name: '小林', exact: true }).click()
    await view.getByLabel('昵称').fill('  阿林 ')
    await view.getByLabel('昵称').press('Enter')
    await view.getByRole('button', { name: '阿林', exact: true }).waitFor()
    await screenshot(opened, 'account')

    const before = (await callsOf(opened, 'get_saved_connection')).length
    await view.getByRole('button', { name: '退出登录' }).click()
    await view.getByRole('button', { name: '确认退出' }).click()
    await toast(opened).getByText('已退出').waitFor()
    await page.getByRole('button', { name: '注册送 2 积分' }).waitFor()
    // Claude Desktop's disabling waits for its status.
    const cleared = async () =>
      (await opened.sentCalls()).filter((call) => ['clear_client_config', 'disable_claude_desktop_config'].includes(call.cmd))
    await expect.poll(cleared).toEqual([
      { id: expect.any(Number), cmd: 'clear_client_config', args: { clientId: 'codex' } },
      { id: expect.any(Number), cmd: 'clear_client_config', args: { clientId: 'workbuddy' } },
      { id: expect.any(Number), cmd: 'disable_claude_desktop_config', args: {} },
    ])
    await expect.poll(async () => (await callsOf(opened, 'get_saved_connection')).length).toBeGreaterThan(before)
    expect(requestsTo(opened, '/app-api/auth').filter((request) => request.method === 'POST').map((request) => request.body)).toEqual([
      { action: 'login', email: 'lin@example.cn', password: 'secret-pass' },
      { action: 'logout' },
    ])
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tv.session'))).toBeNull()
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('tv:user')))!)).toBeNull()
  })

  it('leaves a Claude Desktop that was never connected alone when signing out', async () => {
    const opened = await startApp(browser, {
      storage: signedInAdvanced,
      replies: { clear_client_config: { ok: [] }, claude_desktop_status: claudeDesktopStatus(false), disable_claude_desktop_config: { ok: null } },
    })
    const { page } = opened
    const view = page.locator('main')
    await page.getByTitle('个人中心').click()
    await page.getByText('li***@example.cn · ID u-1024').waitFor()
    const before = (await callsOf(opened, 'get_saved_connection')).length
    await view.getByRole('button', { name: '退出登录' }).click()
    await view.getByRole('button', { name: '确认退出' }).click()
    await toast(opened).getByText('已退出').waitFor()
    // Read again only once every clearing has ended, so nothing more is on its way.
    await expect.poll(async () => (await callsOf(opened, 'get_saved_connection')).length).toBeGreaterThan(before)
    expect(await callsOf(opened, 'claude_desktop_status')).toEqual([{}])
    expect(await callsOf(opened, 'disable_claude_desktop_config')).toEqual([])
    expect(await callsOf(opened, 'clear_client_config')).toEqual([{ clientId: 'codex' }, { clientId: 'workbuddy' }])
  })

  it('reads the current configuration again after a launch', async () => {
    const opened = await startApp(browser, { storage: signedInAdvanced })
    const { page } = opened
    const box = page.locator('section', { has: page.getByRole('heading', { name: '当前配置' }) })
    await box.getByText('当前没有 TAVO 受管配置').waitFor()
    // Read when the view opened, and again if the restored account brought its relay key
    // after that: the advanced frame loads on its own, so either may come first.
    await expect.poll(async () => (await callsOf(opened, 'get_saved_connection')).length).toBeGreaterThan(0)
    const before = (await callsOf(opened, 'get_saved_connection')).length
    await opened.setReply('get_saved_connection', { ok: { requestUrl: 'https://relay.test/v1', apiKey: 'sk-tavo-3f9a0c1d2e4b5a6c', model: 'gpt-6-sol' } })
    await page.getByRole('button', { name: '启动' }).click()
    await box.getByText('https://relay.test/v1').waitFor()
    expect((await callsOf(opened, 'get_saved_connection')).length).toBeGreaterThan(before)
  })

  it('opens a view scrolled to its top', async () => {
    const opened = await startApp(browser, { storage: signedInAdvanced })
    const { page } = opened
    await page.setViewportSize({ width: 860, height: 520 })
    await page.getByText('就绪').waitFor()
    const main = page.locator('main')
    await main.evaluate((element) => element.scrollTo(0, element.scrollHeight))
    expect(await main.evaluate((element) => element.scrollTop)).toBeGreaterThan(0)
    await page.getByRole('button', { name: '我的积分' }).click()
    await page.getByText('赚积分').waitFor()
    expect(await main.evaluate((element) => element.scrollTop)).toBe(0)
  })
})
