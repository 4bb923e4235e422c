import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { callsOf, requestsTo, screenshot, signedInAdvanced, startApp, toast, type Opened } from './app'
import { account, fakeClipboard, pageSettings } from './fixtures'
import { launchChromium } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

const ledger = {
  entries: [
    { id: 'l-2', text: '每日签到', date: '2026-12-02 08:10', delta: 1 },
    { id: 'l-1', text: '模型调用', date: '2026-12-01 21:40', delta: -0.42 },
  ],
  orders: [],
}

describe('the points view', () => {
  it('checks in for the next day of the cycle, lists the ledger and copies the invitation code', async () => {
    const checkedIn = { ...account, points: 44.5, streak: 3, checkedToday: true }
    const opened = await startApp(browser, {
      storage: signedInAdvanced,
      beforePage: [fakeClipboard],
      service: {
        'GET /app-api/ledger': { body: ledger },
        'POST /app-api/checkin': { body: { account: checkedIn, gain: 2, day: 3 } },
      },
    })
    const { page } = opened
    await page.getByRole('button', { name: '我的积分' }).click()
    const days = page.getByRole('list', { name: '七日签到' }).getByRole('listitem')
    await expect.poll(() => days.evaluateAll((cells) => cells.map((cell) => cell.getAttribute('data-state')))).toEqual(['done', 'done', 'next', 'later', 'later', 'later', 'later'])
    expect(await days.nth(2).textContent()).toBe('+2第3天')
    expect(await days.nth(6).textContent()).toBe('+5大礼')
    const ledgerSection = page.getByRole('region', { name: '积分明细' })
    expect(await ledgerSection.textContent()).toBe('积分明细每日签到12.02 08:10+1模型调用12.01 21:40-0.42')

    await page.getByRole('button', { name: '签到', exact: true }).click()
    await toast(opened).getByText('签到成功 · 第 3 天 +2').waitFor()
    await page.getByRole('button', { name: '已签到' }).waitFor()
    expect(await page.getByRole('button', { name: '已签到' }).isDisabled()).toBe(true)
    await expect.poll(() => page.getByTestId('points-balance').textContent()).toBe('44.5')
    expect(await days.evaluateAll((cells) => cells.map((cell) => cell.getAttribute('data-state')))).toEqual(['done', 'done', 'done', 'later', 'later', 'later', 'later'])
    expect(requestsTo(opened, '/app-api/checkin').map((request) => [request.method, request.body])).toEqual([['POST', {}]])

    await page.getByRole('button', { name: 'LIN42 · 复制' }).click()
    await toast(opened).getByText('邀请码已复制').waitFor()
    expect(await page.evaluate(() => (window as unknown as { __clipboard: string }).__clipboard)).toBe('LIN42')
    await screenshot(opened, 'points')
  })

  it('shows a refused check-in as a toast and changes nothing', async () => {
    const opened = await startApp(browser, {
      storage: signedInAdvanced,
      service: { 'POST /app-api/checkin': { status: 400, body: { error: '今天已经签到过了' } } },
    })
    const { page } = opened
    await page.getByRole('button', { name: '我的积分' }).click()
    await page.getByRole('button', { name: '去签到' }).click()
    await toast(opened).getByText('今天已经签到过了').waitFor()
    expect(await page.getByRole('button', { name: '签到', exact: true }).isEnabled()).toBe(true)
  })
})

describe('the plans view', () => {
  it('buys the selected card through the shop page and arms the redeem box', async () => {
    const opened = await startApp(browser, { storage: signedInAdvanced })
    const { page } = opened
    await page.getByRole('button', { name: '会员订阅' }).click()
    expect(await page.getByRole('tab', { name: '订阅卡' }).getAttribute('aria-selected')).toBe('true')
    const summary = page.getByRole('definition').first()
    await page.getByRole('radio', { name: /Pro 5x/ }).getByRole('button', { name: '去购买' }).click()
    await expect.poll(() => callsOf(opened, 'open_external_url')).toEqual([{ url: pageSettings.card_shop_goods_pro5x }])
    expect(pageSettings.card_shop_goods_pro5x).toMatch(/^https:\/\//)
    expect(await summary.textContent()).toBe('¥249')
    await page.getByText('下单后复制卡网发放的兑换码，回到这里会自动识别').waitFor()
    // Thousands are grouped on the tile only.
    const pro20x = page.getByRole('radio', { name: /Pro 20x/ })
    await pro20x.click()
    expect(await pro20x.textContent()).toContain('1,200 积分')
    expect(await page.getByLabel('订单摘要').textContent()).toContain('到账积分+1200等级')

    await page.getByRole('tab', { name: '充值' }).click()
    await page.getByRole('radio', { name: /^200 积分/ }).click()
    expect(await page.getByLabel('订单摘要').textContent()).toBe('积分充值¥200到账积分+200等级Go → Plus实付¥200')
    await page.getByRole('radio', { name: /^200 积分/ }).getByRole('button', { name: '去购买' }).click()
    await expect.poll(async () => (await callsOf(opened, 'open_external_url')).at(-1)).toEqual({ url: pageSettings.card_shop_goods_topup200 })
    await screenshot(opened, 'plans')
  })

  it('takes the shop code from the clipboard, redeems it and celebrates the purchase', async () => {
    const opened = await startApp(browser, {
      storage: signedInAdvanced,
      beforePage: [fakeClipboard],
      service: {
        'POST /app-api/redeem': { body: { grant: { kind: 'card', planId: 'pro5x', amount: 249, bonus: 300 } } },
      },
    })
    const { page } = opened
    await page.getByRole('button', { name: '会员订阅' }).click()
    const field = page.getByLabel('兑换码')
    await field.fill('TV-01')
    await page.getByRole('button', { name: '兑换', exact: true }).click()
    await page.getByRole('alert').getByText('兑换码格式不正确，请检查后重试').waitFor()
    expect(requestsTo(opened, '/app-api/redeem')).toEqual([])

    await page.getByRole('radio', { name: /Pro 5x/ }).getByRole('button', { name: '去购买' }).click()
    await page.evaluate(() => {
      ;(window as unknown as { __clipboard: string }).__clipboard = '  您的兑换码：tv-pro5-x8k2-77qa \n'
      window.dispatchEvent(new Event('focus'))
    })
    await page.getByText('已从剪贴板识别兑换码，点「兑换」即可到账').waitFor()
    expect(await field.inputValue()).toBe('TV-PRO5-X8K2-77QA')
    expect(await page.getByRole('alert').count()).toBe(0)

    await page.getByRole('button', { name: '兑换', exact: true }).click()
    const dialog = page.getByRole('dialog', { name: '已升级 Plus' })
    await dialog.waitFor()
    expect(await dialog.textContent()).toContain('gpt-6-astra')
    expect(requestsTo(opened, '/app-api/redeem').map((request) => request.body)).toEqual([{ code: 'TV-PRO5-X8K2-77QA' }])
    // The held card counts until the account is read again, which the completion asks for.
    await expect.poll(() => requestsTo(opened, '/app-api/auth').length).toBe(2)
    await dialog.getByRole('button', { name: '稍后' }).click()
    await page.getByText('li***@example.cn · ID u-1024').waitFor()
  })
})

describe('the redeem box', () => {
  const signedOut = { 'tv:edition': '"advanced"', 'tv:onboarded': 'true' }

  it.each([
    ['signed in, it finds the empty code malformed', signedInAdvanced, { account }, (opened: Opened) => [opened.page.getByRole('alert').getByText('兑换码格式不正确，请检查后重试')]],
    ['signed out, it asks for a sign-in first', signedOut, { account: null }, (opened: Opened) => [toast(opened).getByText('请先登录'), opened.page.getByText('使用注册邮箱和密码登录')]],
  ])('redeems on Enter in the empty field: %s', async (_, storage, me, outcome) => {
    const opened = await startApp(browser, { storage, service: { 'GET /app-api/auth': { body: me } }, fakeClock: true, pauseClock: true })
    const { page } = opened
    // Signed out, the plans view is reached through the ticker's third item.
    await page.clock.runFor(6_000)
    await page.getByLabel('工具广告').getByRole('button', { name: /月订阅首月立减/ }).click()
    expect(await page.getByRole('button', { name: '兑换', exact: true }).isDisabled()).toBe(true)
    await page.getByLabel('兑换码').press('Enter')
    for (const shown of outcome(opened)) await shown.waitFor()
    expect(requestsTo(opened, '/app-api/redeem')).toEqual([])
  })
})

describe('the pricing view', () => {
  it('prices the models by tier tab and context band', async () => {
    const opened = await startApp(browser, { storage: signedInAdvanced })
    const { page } = opened
    await page.getByRole('button', { name: '会员订阅' }).click()
    await page.getByRole('button', { name: /^模型价格/ }).click()
    await page.getByRole('heading', { name: '模型价格' }).waitFor()
    await page.getByText('¥1 = 1 积分 · $1 = 1.46 积分').waitFor()
    const textTable = page.getByRole('table', { name: '文本模型' })
    const row = (model: string) => textTable.getByRole('row').filter({ has: page.getByRole('rowheader', { name: new RegExp(`^${model}`) }) })
    const cells = async (model: string) => row(model).getByRole('cell').allTextContents()

    // A Go customer (30 yuan paid) opens on Go, where only gpt-6-astra is billed as another model.
    expect(await page.getByRole('tab', { name: 'Go', exact: true }).getAttribute('aria-selected')).toBe('true')
    expect(await row('gpt-6-astra').getByRole('rowheader').textContent()).toBe('gpt-6-astra→ gpt-6.1-sol')
    expect(await cells('gpt-6-sol')).toEqual(['3.212', '14.6', '0.292', '—'])

    await page.getByRole('tab', { name: 'Free' }).click()
    expect(await row('gpt-5.6-sol').getByRole('rowheader').textContent()).toBe('gpt-5.6-sol→ deepseek-v4.1-flash')
    expect(await cells('gpt-5.6-sol')).toEqual(['0.438', '1.752', '0.438', '—'])

    await page.getByRole('tab', { name: 'Plus' }).click()
    expect(await row('gpt-6-astra').getByRole('rowheader').textContent()).toBe('gpt-6-astraPlus+')
    await page.getByRole('button', { name: '上下文长度' }).click()
    expect(await page.getByRole('button', { name: '上下文长度' }).textContent()).toBe('> 272K')
    expect(await cells('gpt-6-sol')).toEqual(['6.424', '21.9', '0.584', '—'])
    expect(await cells('gpt-6-astra')).toEqual(['29.2', '109.5', '2.92', '36.5'])

    expect(await page.getByRole('table', { name: '图片模型' }).getByRole('row').nth(1).textContent()).toBe('gpt-image-27.343.811.682.92')
    await page.getByText('积分 / 百万 Token · 官方美元价 × 7.3 × 0.2 · 内置价格').waitFor()
    await screenshot(opened, 'pricing')
    expect(opened.problems).toEqual([])
  })
})
