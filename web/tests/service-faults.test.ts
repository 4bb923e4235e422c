// The page against a web application service that answers late, never answers, or answers
// with fields of the wrong kind: a sign-out stays final, nothing waits forever, and the
// window never goes blank or shows garbage.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { answerRead, garbage, requestsTo, signedInAdvanced, startApp, toast, type Opened } from './app'
import { account, claudeDesktopStatus } from './fixtures'
import { launchChromium, type OpenOptions, type ServiceReplies, type ServiceReply } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

const signedIn = { ...signedInAdvanced, 'tv.session': 'tok-1' }
const signedOut = { 'tv:edition': '"advanced"', 'tv:onboarded': 'true' }
// Signing out clears every tool; the native side agrees.
const clearing = { clear_client_config: { ok: [] }, claude_desktop_status: claudeDesktopStatus(false) }
const requestTimeLimitMs = 20_000

const inView = (opened: Opened) => opened.page.locator('main')
const sidebarButton = (opened: Opened, name: string) => opened.page.locator('aside').getByRole('button', { name, exact: true })

async function expectSignedOut(opened: Opened) {
  const { page } = opened
  await page.getByRole('button', { name: '注册送 2 积分' }).waitFor()
  expect(await page.getByRole('button', { name: '会员订阅' }).count()).toBe(0)
  expect(await page.getByText(account.nickname).count()).toBe(0)
  expect(await page.evaluate(() => [localStorage.getItem('tv.session'), localStorage.getItem('tv:user')])).toEqual([null, 'null'])
}

/**
 * The frame is there and usable, nothing went wrong in the console (but the browser's own
 * report of a refusal the test scripted), and nothing odd is written.
 */
async function expectSoundFrame(opened: Opened, scriptedRefusal?: number) {
  const { page } = opened
  await page.getByRole('group', { name: '版本切换' }).getByRole('button', { name: '基础版' }).waitFor()
  expect(await page.locator('header').isVisible()).toBe(true)
  expect(await page.locator('body').innerText()).not.toMatch(garbage)
  const refused = `console: Failed to load resource: the server responded with a status of ${scriptedRefusal}`
  expect(opened.problems.filter((problem) => !problem.startsWith(refused))).toEqual([])
}

describe('an answer to a request sent before a sign-out', () => {
  interface LateCase {
    key: string
    /** Leads to the request and sends it; the service holds it. */
    send: (opened: Opened) => Promise<void>
    late: ServiceReply
  }
  const cases: Array<[string, LateCase]> = [
    [
      'a check-in',
      {
        key: 'POST /app-api/checkin',
        send: async (opened) => {
          await sidebarButton(opened, '我的积分').click()
          await inView(opened).getByRole('button', { name: '签到', exact: true }).click()
        },
        late: { body: { account: { ...account, points: 43.5, checkedToday: true }, gain: 1, day: 3 } },
      },
    ],
    ['the session restore', { key: 'GET /app-api/auth', send: async () => {}, late: { body: { account } } }],
    [
      'a redeem',
      {
        key: 'POST /app-api/redeem',
        send: async (opened) => {
          await sidebarButton(opened, '会员订阅').click()
          await inView(opened).getByLabel('兑换码').fill('TV-ABCD-1234')
          await inView(opened).getByRole('button', { name: '兑换', exact: true }).click()
        },
        late: { body: { grant: { kind: 'card', planId: 'pro5x', amount: 249, bonus: 300 } } },
      },
    ],
  ]

  it.each(cases)('is dropped after it: %s', async (_case, { key, send, late }) => {
    const opened = await startApp(browser, {
      storage: signedIn,
      replies: clearing,
      service: { 'POST /app-api/auth': { body: {} }, [key]: { hold: true } },
    })
    const path = key.split(' ')[1]!
    await send(opened)
    await expect.poll(() => requestsTo(opened, path).length).toBe(1)
    await sidebarButton(opened, '退出登录').click()
    await toast(opened).getByText('已退出').waitFor()

    await opened.answerHeldRequest(key, late)
    await answerRead(opened, path)
    await expectSignedOut(opened)
    expect(await opened.page.getByText(/签到成功|LEVEL UP|积分已到账/).count()).toBe(0)
    expect(await opened.page.getByRole('dialog').count()).toBe(0)
    await expectSoundFrame(opened)
  })
})

describe('a 401 while signed in', () => {
  it('ends the session at once: the action toasts the service text and the page shows the user signed out', async () => {
    const opened = await startApp(browser, {
      storage: signedIn,
      service: { 'POST /app-api/checkin': { status: 401, body: { error: '登录已过期，请重新登录' } } },
    })
    await sidebarButton(opened, '我的积分').click()
    await inView(opened).getByRole('button', { name: '签到', exact: true }).click()
    await toast(opened).getByText('登录已过期，请重新登录').waitFor()
    await expectSignedOut(opened)
    // The points view asks for a sign-in in its place.
    await inView(opened).getByText('使用注册邮箱和密码登录').waitFor()
    await expectSoundFrame(opened, 401)
  })
})

describe('a stalled service', () => {
  // What the advanced edition and the sign-in view ask for by themselves.
  const background = ['announcements', 'ops', 'pricing', 'auth', 'email-code', 'claude-mirror']
  const stalled: ServiceReplies = Object.fromEntries(
    [...background, 'ledger'].map((name) => [`GET /app-api/${name}`, { never: true } satisfies ServiceReply]),
  )

  it.each<[string, ServiceReply, (opened: Opened) => Promise<void>]>([
    ['completes', { body: { account, token: 'tok-new' } }, (opened) => sidebarButton(opened, '会员订阅').waitFor()],
    ['fails with the generic text', { never: true }, (opened) => inView(opened).getByRole('alert').getByText('网络异常，请稍后重试').waitFor()],
  ])('lets a sign-in through that %s within the time limit', async (_case, signIn, outcome) => {
    const opened = await startApp(browser, {
      storage: { ...signedOut, 'tv:tool': '"claude"' },
      fakeClock: true,
      pauseClock: true,
      service: { ...stalled, 'POST /app-api/auth': signIn },
    })
    const { page } = opened
    await page.getByRole('button', { name: '登录', exact: true }).first().click()
    const form = inView(opened)
    await form.getByText('使用注册邮箱和密码登录').waitFor()
    await expect.poll(() => background.filter((name) => requestsTo(opened, `/app-api/${name}`).length > 0)).toEqual(background)

    await form.getByLabel('邮箱地址').fill('lin@example.cn')
    await form.getByLabel('密码', { exact: true }).fill('secret-pass')
    await form.getByRole('button', { name: '登录', exact: true }).click()
    await page.clock.runFor(requestTimeLimitMs)
    await outcome(opened)
    // Every request that went unanswered was given up, so none holds a connection.
    await expect
      .poll(() => background.filter((name) => opened.failedServiceRequests.includes(`GET /app-api/${name}`)))
      .toEqual(background)
    expect(await page.getByText('请稍候…').count()).toBe(0)
    await expectSoundFrame(opened)
  })
})

describe('an answer with fields of the wrong kind', () => {
  const notice = { id: 'b', updatedAt: '2026-12-01', tone: 'warn', title: '中转线路维护' }
  const order = { id: 'o-77', planId: 'pro5x', method: 'alipay', points: 0, amount: 236.6, date: '2026-12-02 10:00' }
  const entry = { id: 'l3', text: '邀请奖励', date: '2026-12-01 10:00', delta: 5 }
  const openPoints = (opened: Opened) => sidebarButton(opened, '我的积分').click()
  const checkIn = async (opened: Opened) => {
    await openPoints(opened)
    await inView(opened).getByRole('button', { name: '签到', exact: true }).click()
    await toast(opened).getByText('网络异常，请稍后重试').waitFor()
    expect(await inView(opened).getByRole('button', { name: '签到', exact: true }).isEnabled()).toBe(true)
  }

  it.each<[string, Partial<OpenOptions>, (opened: Opened) => Promise<void>]>([
    [
      'announcements with a null entry and a title or body that is not text',
      { service: { 'GET /app-api/announcements': { body: { items: [null, { ...notice, id: 'a', title: 5 }, { ...notice, body: { text: 'x' } }] } } } },
      async (opened) => {
        await opened.page.getByRole('region', { name: '公告' }).getByText('中转线路维护').waitFor()
        await opened.page.getByText('当前配置').waitFor()
      },
    ],
    [
      'ledger entries whose date is null or a number',
      {
        service: {
          'GET /app-api/ledger': {
            body: { entries: [{ ...entry, id: 'l1', text: '签到奖励', date: null }, { ...entry, id: 'l2', text: '注册赠送', date: 20261201 }, entry], orders: [] },
          },
        },
      },
      async (opened) => {
        await openPoints(opened)
        await inView(opened).getByText('邀请奖励').waitFor()
        expect(await inView(opened).getByText(/签到奖励|注册赠送/).count()).toBe(0)
      },
    ],
    [
      'orders whose amount is text or null',
      { service: { 'GET /app-api/ledger': { body: { entries: [], orders: [{ ...order, id: 'o-1', amount: '59' }, { ...order, id: 'o-2', amount: null }, order] } } } },
      async (opened) => {
        await opened.page.getByTitle('个人中心').click()
        await opened.page.getByRole('region', { name: '订单记录' }).getByText('1 笔').waitFor()
      },
    ],
    [
      'price rows [null]',
      { service: { 'GET /app-api/pricing': { body: { rows: [null], groupRatio: 0.2, usdCny: 7.3 } } } },
      async (opened) => {
        await sidebarButton(opened, '会员订阅').click()
        await inView(opened).getByRole('button', { name: /^模型价格/ }).click()
        await inView(opened).getByText('内置价格', { exact: false }).waitFor()
      },
    ],
    [
      'a check-in cycle of seven entries that are not numbers',
      { service: { 'GET /app-api/ops': { body: { checkinCycle: ['a', { b: 1 }, 'c', 'd', 'e', 'f', 'g'] } } } },
      async (opened) => {
        await openPoints(opened)
        const cells = inView(opened).getByRole('list', { name: '七日签到' })
        await cells.getByText('大礼').waitFor()
        expect(await cells.innerText()).toMatch(/\+2[\s\S]*\+5/)
        expect(await cells.innerText()).not.toMatch(/\+a/)
      },
    ],
    [
      'an account whose points are text',
      { service: { 'GET /app-api/auth': { body: { account: { ...account, points: '42.5' } } } } },
      async (opened) => {
        await answerRead(opened, '/app-api/auth')
        // The restore failed and changed nothing: the stored balance stands, with no low-balance link.
        expect(await opened.page.locator('header').getByRole('button', { name: /20/ }).innerText()).not.toContain('充值')
      },
    ],
    [
      'an account id that is a number',
      { service: { 'GET /app-api/auth': { body: { account: { ...account, id: 1024 } } } } },
      async (opened) => {
        await opened.page.getByTitle('个人中心').click()
        await opened.page.getByText('li***@example.cn · ID 1024').waitFor()
      },
    ],
    [
      'a session restore answered with an HTML page',
      { service: { 'GET /app-api/auth': { raw: '<html>portal</html>' } } },
      async (opened) => {
        await answerRead(opened, '/app-api/auth')
        await sidebarButton(opened, '会员订阅').waitFor()
      },
    ],
    ['a check-in answered with an empty body', { service: { 'POST /app-api/checkin': { raw: '' } } }, checkIn],
    ['a check-in answered with null fields', { service: { 'POST /app-api/checkin': { body: { account: null, gain: null, day: null } } } }, checkIn],
    [
      'a redeem answered without its grant',
      { service: { 'POST /app-api/redeem': { body: {} } } },
      async (opened) => {
        await sidebarButton(opened, '会员订阅').click()
        const code = inView(opened).getByLabel('兑换码')
        await code.fill('TV-ABCD-1234')
        await code.press('Enter')
        await inView(opened).getByRole('alert').getByText('网络异常，请稍后重试').waitFor()
        expect(await code.inputValue()).toBe('TV-ABCD-1234')
        expect(await inView(opened).getByRole('button', { name: '兑换', exact: true }).isEnabled()).toBe(true)
      },
    ],
    [
      'a sign-in whose account lacks its points',
      { storage: signedOut, service: { 'GET /app-api/auth': { body: { account: null } }, 'POST /app-api/auth': { body: { account: { ...account, points: null }, token: 'tok-2' } } } },
      async (opened) => {
        await opened.page.getByRole('button', { name: '登录', exact: true }).first().click()
        const form = inView(opened)
        await form.getByLabel('邮箱地址').fill('lin@example.cn')
        await form.getByLabel('密码', { exact: true }).fill('secret-pass')
        await form.getByLabel('密码', { exact: true }).press('Enter')
        await form.getByRole('alert').getByText('网络异常，请稍后重试').waitFor()
      },
    ],
    [
      'a mirror whose version is a number',
      { storage: { ...signedIn, 'tv:tool': '"claude"' }, service: { 'GET /app-api/claude-mirror': { body: { version: 13, size: { x64: 'big' } } } } },
      async (opened) => {
        await answerRead(opened, '/app-api/claude-mirror')
        await opened.page.getByText('当前配置').waitFor()
        expect(await opened.page.getByText('官方安装包').count()).toBe(0)
      },
    ],
    [
      'a client configuration whose address is not text',
      { service: { 'GET /app-api/client-config': { body: { apiKey: 'sk-tavo-1', tools: { codex: { baseUrl: 5, model: 'gpt-6-sol' } } } } } },
      async (opened) => {
        await opened.page.getByRole('button', { name: '启动' }).click()
        await toast(opened).getByText('接入配置里没有 Codex').waitFor()
      },
    ],
  ])('shows the view or its failure text: %s', async (_case, options, show) => {
    const opened = await startApp(browser, { storage: signedIn, ...options })
    await show(opened)
    await expectSoundFrame(opened)
  })
})

describe('the price cache', () => {
  const healthy = { rows: [{ model: 'gpt-6-sol', segment: '全部', usd: { c: 10 } }], groupRatio: 0.5, usdCny: 7, updatedAt: '2026-12-01T20:05:09' }
  const pricingView = async (opened: Opened) => {
    await sidebarButton(opened, '会员订阅').click()
    await inView(opened).getByRole('button', { name: /^模型价格/ }).click()
    return inView(opened)
  }
  const cached = (opened: Opened) => opened.page.evaluate(() => localStorage.getItem('tv-pricing'))

  it.each<[string, unknown]>([
    ['rows [null]', { ...healthy, rows: [null] }],
    ['rows without their model', { ...healthy, rows: [{ segment: '全部', usd: { c: 10 } }] }],
    ['a ratio given as text', { ...healthy, groupRatio: '0.5' }],
  ])('keeps nothing of a reply with %s, and takes the healthy one after a restart', async (_case, malformed) => {
    const opened = await startApp(browser, { storage: signedIn, service: { 'GET /app-api/pricing': { body: malformed } } })
    await answerRead(opened, '/app-api/pricing')
    expect(await cached(opened)).toBeNull()
    await (await pricingView(opened)).getByText('$1 = 1.46 积分').waitFor()
    await expectSoundFrame(opened)

    opened.setServiceReply('GET /app-api/pricing', { body: healthy })
    await opened.page.reload()
    await (await pricingView(opened)).getByText('$1 = 3.5 积分').waitFor()
    expect(JSON.parse((await cached(opened))!)).toMatchObject({ data: healthy })
    await expectSoundFrame(opened)
  })
})
