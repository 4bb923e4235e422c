import { describe, expect, it, vi } from 'vitest'
import { configureAndLaunch, withoutFinalV1, type LaunchDeps, type LaunchPlan } from './configure'

const relay = { apiKey: 'sk-relay-0123456789', tools: { codex: { baseUrl: 'https://relay.test/v1', model: 'gpt-6-sol' }, claude: { baseUrl: 'https://relay.test/v1', model: 'claude-sonnet-4-6' } } }

function deps(overrides: { clientConfig?: unknown; configureOfficial?: unknown } = {}) {
  const calls: unknown[][] = []
  const record = (name: string) => vi.fn(async (...args: unknown[]) => void calls.push([name, ...args]))
  const toasts: string[] = []
  const built: LaunchDeps = {
    bridge: {
      configure: record('configure'),
      launch: record('launch'),
      claudeDesktop: { apply: record('claudeDesktop.apply'), status: vi.fn(), disable: vi.fn() },
      configureOfficial: vi.fn(async (id?: string) => {
        calls.push(['configureOfficial', id])
        return (overrides.configureOfficial ?? { chatgptLogin: true }) as { chatgptLogin: boolean }
      }),
    },
    service: {
      clientConfig: vi.fn(async (selection) => {
        calls.push(['clientConfig', selection])
        return (overrides.clientConfig ?? relay) as never
      }),
    },
    showToast: (text) => void toasts.push(text),
  }
  return { deps: built, calls, toasts }
}

const plan = (change: Partial<LaunchPlan>): LaunchPlan => ({
  tool: 'codex',
  method: 'sub',
  signedIn: true,
  selectedModel: 'gpt-6-sol',
  api: { name: '我的接口', url: 'https://api.mine/v1', key: 'sk-mine', model: 'gpt-5' },
  officialAccountId: null,
  ...change,
})

describe('configureAndLaunch', () => {
  it.each<[string, Partial<LaunchPlan>, unknown[][], string[]]>([
    [
      'points for Codex: relay settings from the service, then configure and launch',
      {},
      [
        ['clientConfig', { codex: 'gpt-6-sol' }],
        ['configure', 'codex', { apiKey: 'sk-relay-0123456789', baseUrl: 'https://relay.test/v1', model: 'gpt-6-sol' }],
        ['launch', 'codex'],
      ],
      [],
    ],
    [
      'points for Claude Desktop: the gateway without the final /v1',
      { tool: 'claude', selectedModel: 'Claude Code 全模型' },
      [
        ['clientConfig', { claude: 'Claude Code 全模型' }],
        ['claudeDesktop.apply', 'sk-relay-0123456789', 'https://relay.test', ['claude-sonnet-4-6']],
        ['launch', 'claude'],
      ],
      ['已接入Corvel积分，在 Claude 里切到「CorvelSkiffwell」即可（若已打开需重启）'],
    ],
    [
      'a custom API for WorkBuddy',
      { tool: 'workbuddy', method: 'api' },
      [['configure', 'workbuddy', { apiKey: 'sk-mine', baseUrl: 'https://api.mine/v1', model: 'gpt-5' }], ['launch', 'workbuddy']],
      [],
    ],
    [
      'a custom API for Claude Desktop',
      { tool: 'claude', method: 'api' },
      [['claudeDesktop.apply', 'sk-mine', 'https://api.mine', ['gpt-5']], ['launch', 'claude']],
      ['已写入自定义接口，在 Claude 里切到「CorvelSkiffwell」即可（若已打开需重启）'],
    ],
    [
      'an empty custom API: the tool starts with its own settings',
      { method: 'api', api: { name: 'x', url: '', key: 'k', model: 'm' } },
      [['launch', 'codex']],
      ['自定义 API 还没配置，本次将使用 Codex 原有设置启动'],
    ],
    ['the official account of Codex', { method: 'official', officialAccountId: 'acct-1' }, [['configureOfficial', 'acct-1'], ['launch', 'codex']], []],
    ['an official method for another tool: nothing is configured', { tool: 'workbuddy', method: 'official' }, [['launch', 'workbuddy']], []],
    ['no method at all', { method: undefined }, [['launch', 'codex']], []],
  ])('%s', async (_case, change, expectedCalls, expectedToasts) => {
    const built = deps()
    await configureAndLaunch(built.deps, plan(change))
    expect(built.calls).toEqual(expectedCalls)
    expect(built.toasts).toEqual(expectedToasts)
  })

  it.each<[string, Partial<LaunchPlan>, Parameters<typeof deps>[0], string]>([
    ['points while signed out', { signedIn: false }, {}, '请先登录'],
    ['an answer without the tool', {}, { clientConfig: { apiKey: 'k', tools: {} } }, '接入配置里没有 Codex'],
    ['the official method without an account', { method: 'official' }, {}, '请先授权官方账号'],
    ['an official sign-in that is gone', { method: 'official', officialAccountId: 'a' }, { configureOfficial: { chatgptLogin: false } }, '本机没有可用的官方登录态，请重新授权一次'],
  ])('fails without launching on %s', async (_case, change, overrides, message) => {
    const built = deps(overrides)
    await expect(configureAndLaunch(built.deps, plan(change))).rejects.toThrow(message)
    expect(built.calls.some(([name]) => name === 'launch')).toBe(false)
  })

  it('does not launch when configuring fails', async () => {
    const built = deps()
    built.deps.bridge.configure = vi.fn(async () => {
      throw new Error('Codex 配置写入失败')
    })
    await expect(configureAndLaunch(built.deps, plan({}))).rejects.toThrow('Codex 配置写入失败')
    expect(built.calls.some(([name]) => name === 'launch')).toBe(false)
  })
})

describe('withoutFinalV1', () => {
  it.each([
    ['https://relay.test/v1', 'https://relay.test'],
    ['https://relay.test/v1/', 'https://relay.test/v1/'],
    ['https://relay.test', 'https://relay.test'],
  ])('%s becomes %s', (url, base) => {
    expect(withoutFinalV1(url)).toBe(base)
  })
})
