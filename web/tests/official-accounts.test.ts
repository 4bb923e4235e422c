import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { callsOf, signedInAdvanced, startApp, toast } from './app'
import { launchChromium, type OpenOptions, type Reply } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

const start = (options: Partial<OpenOptions> = {}) => startApp(browser, options)

const row = (accountId: string, email: string, active: boolean) => ({ accountId, email, planType: 'plus', active })
const listed = (...rows: ReturnType<typeof row>[]): Reply => ({ ok: rows })

describe('the official accounts view', () => {
  it('authorizes an account, switches between accounts and removes one', async () => {
    const opened = await start({
      storage: signedInAdvanced,
      replies: {
        list_codex_accounts: [
          listed(row('acc-1', 'first@openai.test', true)),
          // After the sign-in, after pointing Codex at it, after the switch, after the removal.
          listed(row('acc-1', 'first@openai.test', true), row('acc-2', 'second@openai.test', false)),
          listed(row('acc-1', 'first@openai.test', false), row('acc-2', 'second@openai.test', true)),
          listed(row('acc-1', 'first@openai.test', true), row('acc-2', 'second@openai.test', false)),
          listed(row('acc-1', 'first@openai.test', true)),
        ],
        start_codex_oauth_login: { hold: true, records: [{ authorizeUrl: 'https://auth.openai.test/authorize' }] },
        apply_official_codex_config: { ok: { chatgptLogin: true } },
        delete_codex_account: { ok: { deleted: true } },
      },
    })
    const { page } = opened
    await page.getByRole('button', { name: '官方账号' }).click()
    await page.getByRole('heading', { name: 'Codex 官方账号' }).waitFor()
    await page.getByText('注册 / 授权 OpenAI 需要可用的代理环境，否则可能无法打开登录页。').waitFor()
    const list = page.getByRole('list', { name: '官方账号列表' })
    await list.getByText('first@openai.test').waitFor()

    await page.getByRole('button', { name: '去授权' }).click()
    await toast(opened).getByText('已打开浏览器，请完成 OpenAI 登录').waitFor()
    await page.getByRole('button', { name: '授权中…' }).click()
    await toast(opened).getByText('请确认本机代理已就绪').waitFor()
    expect(await callsOf(opened, 'start_codex_oauth_login')).toHaveLength(1)

    await opened.answerHeld('start_codex_oauth_login', { ok: { account: { accountId: 'acc-2' } } })
    await toast(opened).getByText('已授权 second@openai.test').waitFor()
    const active = list.getByRole('listitem').filter({ hasText: '当前' })
    await active.getByText('second@openai.test').waitFor()

    await list.getByRole('listitem').filter({ hasText: 'first@openai.test' }).getByRole('button', { name: '切换' }).click()
    await toast(opened).getByText('已切换到 first@openai.test，重启 Codex 后生效').waitFor()
    await active.getByText('first@openai.test').waitFor()
    expect(await callsOf(opened, 'apply_official_codex_config')).toEqual([{ accountId: 'acc-2' }, { accountId: 'acc-1' }])

    const second = list.getByRole('listitem').filter({ hasText: 'second@openai.test' })
    await second.hover()
    await second.getByRole('button', { name: '移除' }).click()
    await expect.poll(() => list.getByRole('listitem').count()).toBe(1)
    expect(await callsOf(opened, 'delete_codex_account')).toEqual([{ accountId: 'acc-2' }])

    // Codex now runs with the official sign-in of the active account.
    await page.getByRole('button', { name: '返回' }).click()
    const official = page.getByRole('radio', { name: /官方账号授权/ })
    expect(await official.getAttribute('aria-checked')).toBe('true')
    await official.getByText('first@openai.test').waitFor()
    expect(opened.problems).toEqual([])
  })

  it('reports a failed sign-in and changes nothing', async () => {
    const opened = await start({
      storage: signedInAdvanced,
      replies: { start_codex_oauth_login: { err: '授权已取消' } },
    })
    const { page } = opened
    await page.getByRole('button', { name: '官方账号' }).click()
    await page.getByRole('button', { name: '去授权' }).click()
    await toast(opened).getByText('授权已取消').waitFor()
    await page.getByRole('button', { name: '去授权' }).waitFor()
    expect(await callsOf(opened, 'apply_official_codex_config')).toEqual([])
    expect(await page.getByRole('list', { name: '官方账号列表' }).getByRole('listitem').count()).toBe(0)
  })

  it.each([
    ['workbuddy', 'WorkBuddy'],
    ['claude', 'Claude Desktop'],
  ])('sends %s to its own client to sign in', async (tool, name) => {
    const opened = await start({ storage: { ...signedInAdvanced, 'tv:tool': JSON.stringify(tool) } })
    const { page } = opened
    await page.getByRole('button', { name: '官方账号' }).click()
    await page.getByRole('heading', { name: `${name} 官方账号` }).waitFor()
    await page.getByRole('button', { name: '去授权' }).click()
    await toast(opened).getByText(`${name} 请在其官方客户端内登录`).waitFor()
    expect(await callsOf(opened, 'start_codex_oauth_login')).toEqual([])
  })
})
