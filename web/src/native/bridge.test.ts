// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest'
import { Channel, type CommandArgs } from '../shell/core'
import { createBridge, percentChannel, type DesktopBridge } from './bridge'

const macUserAgent = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0) AppleWebKit/605.1.15 (KHTML, like Gecko)'
const linuxUserAgent = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)'

type Reply = { ok: unknown } | { err: unknown }

/** A bridge over a scripted invoke that records every command call. */
function scriptedBridge(replies: Record<string, Reply> = {}, options: { userAgent?: string; latest?: string | null } = {}) {
  const calls: Array<{ cmd: string; args: CommandArgs }> = []
  const invoke = vi.fn(async (cmd: string, args: CommandArgs = {}) => {
    calls.push({ cmd, args })
    const reply = replies[cmd] ?? { ok: null }
    if ('err' in reply) throw reply.err
    return reply.ok
  })
  const bridge = createBridge({
    invoke,
    userAgent: options.userAgent ?? macUserAgent,
    latestClaudeDesktopVersion: async () => options.latest ?? null,
  })
  return { bridge, calls }
}

const anyChannel = expect.any(Channel)
const noop = () => {}

describe('argument objects', () => {
  it.each<[string, (bridge: DesktopBridge) => Promise<unknown>, Array<[string, CommandArgs]>]>([
    ['detect', (b) => b.detect(), [['detect_clients', {}]]],
    ['checkUpdate codex', (b) => b.checkUpdate('codex'), [['check_codex_update', {}]]],
    ['checkUpdate claude', (b) => b.checkUpdate('claude'), [['claude_desktop_version', {}]]],
    ['install codex', (b) => b.install('codex', noop), [['install_or_update_codex', { onProgress: anyChannel }]]],
    ['install claude', (b) => b.install('claude', noop), [['install_or_update_claude_desktop', { onProgress: anyChannel }]]],
    ['uninstall', (b) => b.uninstall('codex'), [['uninstall_client', { clientId: 'codex' }]]],
    [
      'configure',
      (b) => b.configure('workbuddy', { apiKey: 'sk-1', baseUrl: 'https://relay.example/v1', model: 'm-1' }),
      [
        ['apply_client_config', { input: { apiKey: 'sk-1', tool: 'workbuddy', config: { baseUrl: 'https://relay.example/v1', model: 'm-1' } } }],
        ['apply_changes', {}],
      ],
    ],
    ['launch', (b) => b.launch('claude'), [['launch_client', { clientId: 'claude' }]]],
    ['stop', (b) => b.stop('workbuddy'), [['stop_client', { clientId: 'workbuddy' }]]],
    ['isRunning', (b) => b.isRunning('codex'), [['is_client_running', { clientId: 'codex' }]]],
    ['openExternal', (b) => b.openExternal('https://example.com/x'), [['open_external_url', { url: 'https://example.com/x' }]]],
    ['windowControl', (b) => b.windowControl('toggle-maximize'), [['window_control', { action: 'toggle-maximize' }]]],
    ['clearConfig', (b) => b.clearConfig('claude'), [['clear_client_config', { clientId: 'claude' }]]],
    ['openLocation', (b) => b.openLocation('codex', 'configuration'), [['open_client_location', { clientId: 'codex', location: 'configuration' }]]],
    ['getManagedConfig', (b) => b.getManagedConfig(), [['get_saved_connection', {}]]],
    ['getProxy', (b) => b.getProxy(), [['get_codex_proxy', {}]]],
    ['setProxy', (b) => b.setProxy('http://127.0.0.1:7890'), [['set_codex_proxy', { proxy: 'http://127.0.0.1:7890' }]]],
    ['setProxy null', (b) => b.setProxy(null), [['set_codex_proxy', { proxy: null }]]],
    ['configureOfficial', (b) => b.configureOfficial('acc-1'), [['apply_official_codex_config', { accountId: 'acc-1' }]]],
    ['configureOfficial without id', (b) => b.configureOfficial(), [['apply_official_codex_config', { accountId: null }]]],
    ['codexAccounts.list', (b) => b.codexAccounts.list(), [['list_codex_accounts', {}]]],
    ['codexAccounts.activate', (b) => b.codexAccounts.activate('acc-2'), [['activate_codex_account', { accountId: 'acc-2' }]]],
    ['codexAccounts.remove', (b) => b.codexAccounts.remove('acc-3'), [['delete_codex_account', { accountId: 'acc-3' }], ['list_codex_accounts', {}]]],
    ['claudeDesktop.status', (b) => b.claudeDesktop.status(), [['claude_desktop_status', {}]]],
    [
      'claudeDesktop.apply',
      (b) => b.claudeDesktop.apply('sk-2', 'https://relay.example', ['m-2']),
      [['apply_claude_desktop_config', { apiKey: 'sk-2', baseUrl: 'https://relay.example', models: ['m-2'] }]],
    ],
    ['claudeDesktop.disable', (b) => b.claudeDesktop.disable(), [['disable_claude_desktop_config', {}]]],
  ])('%s sends exactly its argument objects', async (_operation, run, expected) => {
    const { bridge, calls } = scriptedBridge({
      check_codex_update: { ok: { installed: false, currentVersion: null, latestVersion: null, available: false } },
      apply_changes: { ok: [] },
      list_codex_accounts: { ok: [] },
      activate_codex_account: { ok: { accounts: [] } },
    })
    await run(bridge)
    expect(calls.map(({ cmd, args }) => [cmd, args])).toEqual(expected)
  })

  it('localize sends the install action with a progress channel', async () => {
    const { bridge, calls } = scriptedBridge({ apply_codex_localization: { ok: { localized: true } } })
    await bridge.localize(noop)
    expect(calls).toEqual([{ cmd: 'apply_codex_localization', args: { action: 'install', onProgress: anyChannel } }])
  })

  it('login sends a progress channel without handler', async () => {
    const { bridge, calls } = scriptedBridge({ start_codex_oauth_login: { ok: { account: { accountId: 'a' } } }, list_codex_accounts: { ok: [] } })
    await bridge.codexAccounts.login()
    expect(calls[0]).toEqual({ cmd: 'start_codex_oauth_login', args: { onProgress: anyChannel } })
  })
})

describe('answers as the views see them', () => {
  const summaries = [
    { accountId: 'a1', email: 'a@x', planType: 'plus', subscriptionUntil: 1, updatedAtUnix: 2, active: true },
    { accountId: 'a2', email: 'b@x', updatedAtUnix: 3, active: false },
  ]
  const rows = [
    { id: 'a1', email: 'a@x', plan: 'plus', active: true },
    { id: 'a2', email: 'b@x', plan: null, active: false },
  ]

  it('maps Codex account summaries to rows, an absent plan becoming null', async () => {
    const { bridge } = scriptedBridge({
      list_codex_accounts: { ok: summaries },
      activate_codex_account: { ok: { switch: { accountId: 'a1' }, accounts: summaries } },
    })
    await expect(bridge.codexAccounts.list()).resolves.toEqual(rows)
    await expect(bridge.codexAccounts.activate('a1')).resolves.toEqual(rows)
  })

  it('maps the Codex update status', async () => {
    const { bridge } = scriptedBridge({
      check_codex_update: {
        ok: { installed: true, installationType: 'app', currentVersion: '1.0', latestVersion: '1.1', platform: 'macos', available: true },
      },
    })
    await expect(bridge.checkUpdate('codex')).resolves.toEqual({ installed: true, current: '1.0', latest: '1.1', available: true })
  })

  it.each([
    ['not installed', null, '2.0.0', { installed: false, current: null, latest: '2.0.0', available: false }],
    ['older than the newest', '1.9.9', '1.10.0', { installed: true, current: '1.9.9', latest: '1.10.0', available: true }],
    ['the newest', '1.10.0', '1.10', { installed: true, current: '1.10.0', latest: '1.10', available: false }],
    ['installed, newest unknown', '1.0.0', null, { installed: true, current: '1.0.0', latest: null, available: false }],
  ])('checks Claude Desktop %s', async (_case, installed, latest, result) => {
    const { bridge } = scriptedBridge({ claude_desktop_version: { ok: installed } }, { latest })
    await expect(bridge.checkUpdate('claude')).resolves.toEqual(result)
  })

  it('fails the Claude Desktop check when the installed version cannot be read', async () => {
    const { bridge } = scriptedBridge({ claude_desktop_version: { err: '读取失败' } }, { latest: '2.0.0' })
    await expect(bridge.checkUpdate('claude')).rejects.toThrow('读取失败')
  })

  it('keeps only the three fields of the saved connection', async () => {
    const saved = { requestUrl: 'https://r.example/v1', apiKey: 'sk', model: 'm', projectSlug: 'p', portalOrigin: 'o' }
    const { bridge } = scriptedBridge({ get_saved_connection: { ok: saved } })
    await expect(bridge.getManagedConfig()).resolves.toEqual({ requestUrl: 'https://r.example/v1', apiKey: 'sk', model: 'm' })
    const { bridge: none } = scriptedBridge({ get_saved_connection: { ok: null } })
    await expect(none.getManagedConfig()).resolves.toBeNull()
  })

  it('answers commands the views read unchanged', async () => {
    const outcome = { clientId: 'codex', removed: ['/Applications/Codex.app'], notes: ['n'] }
    const { bridge } = scriptedBridge({ uninstall_client: { ok: outcome }, is_client_running: { ok: true }, get_codex_proxy: { ok: null } })
    await expect(bridge.uninstall('codex')).resolves.toEqual(outcome)
    await expect(bridge.isRunning('codex')).resolves.toBe(true)
    await expect(bridge.getProxy()).resolves.toBeNull()
  })

  it.each([
    ['a Mac', macUserAgent, { codex: true, claude: true, workbuddy: false, 'claude-code': false }],
    ['another platform', linuxUserAgent, { codex: false, claude: false, workbuddy: false, 'claude-code': false }],
  ])('knows what %s can install, and that nothing is localised', (_platform, userAgent, installable) => {
    const { bridge } = scriptedBridge({}, { userAgent })
    for (const [id, can] of Object.entries(installable)) {
      expect(bridge.canInstall(id as 'codex')).toBe(can)
      expect(bridge.canLocalize(id as 'codex')).toBe(false)
    }
  })
})

describe('failures', () => {
  it.each([
    ['a native text unchanged', '当前汉化功能仅支持 Windows。', '当前汉化功能仅支持 Windows。'],
    ['a structured rejection as its JSON text', { kind: 'Io', path: '/x' }, '{"kind":"Io","path":"/x"}'],
    ['an empty object as its text form', {}, '[object Object]'],
  ])('a rejected command surfaces %s', async (_case, reason, message) => {
    const { bridge } = scriptedBridge({ launch_client: { err: reason } })
    const failure = await bridge.launch('codex').catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(Error)
    expect((failure as Error).message).toBe(message)
  })

  const result = (success: boolean, message: string) => ({ clientId: 'codex', clientName: 'Codex', success, message, configPath: '/c', backupPath: null })

  it.each([
    ['every result succeeds', [result(true, 'ok'), result(true, 'ok')], null],
    ['the second of three fails', [result(true, 'a'), result(false, '第二个失败'), result(false, '第三个失败')], '第二个失败'],
  ])('configure resolves or fails when %s', async (_case, results, failure) => {
    const { bridge } = scriptedBridge({ apply_changes: { ok: results } })
    const done = bridge.configure('codex', { apiKey: 'k', baseUrl: 'https://r', model: 'm' })
    if (failure === null) await expect(done).resolves.toBeUndefined()
    else await expect(done).rejects.toThrow(failure)
  })

  it('configure stops at a failed planning and passes its text on', async () => {
    const { bridge, calls } = scriptedBridge({ apply_client_config: { err: '接口地址必须使用 HTTPS' } })
    await expect(bridge.configure('codex', { apiKey: 'k', baseUrl: 'http://r', model: 'm' })).rejects.toThrow('接口地址必须使用 HTTPS')
    expect(calls.map((call) => call.cmd)).toEqual(['apply_client_config'])
  })

  it.each([
    ['localized false', { localized: false }],
    ['no answer record', null],
  ])('localize fails when the answer has %s', async (_case, answer) => {
    const { bridge } = scriptedBridge({ apply_codex_localization: { ok: answer } })
    await expect(bridge.localize(noop)).rejects.toThrow('汉化未生效，请重启 Codex 后重试')
  })

  it.each([
    ['no account', {}],
    ['a blank account id', { account: { accountId: '  ' } }],
    ['a numeric account id', { account: { accountId: 7 } }],
  ])('login fails with %s and lists nothing', async (_case, answer) => {
    const { bridge, calls } = scriptedBridge({ start_codex_oauth_login: { ok: answer } })
    const onAccount = vi.fn()
    await expect(bridge.codexAccounts.login(onAccount)).rejects.toThrow('登录完成后未返回授权账号，请重新授权')
    expect(onAccount).not.toHaveBeenCalled()
    expect(calls).toHaveLength(1)
  })

  it('login hands the new account id to the caller, then answers the fresh list', async () => {
    const { bridge } = scriptedBridge({
      start_codex_oauth_login: { ok: { account: { accountId: 'new-1' }, added: true, active: false } },
      list_codex_accounts: { ok: [{ accountId: 'new-1', email: 'n@x', active: false }] },
    })
    const onAccount = vi.fn()
    await expect(bridge.codexAccounts.login(onAccount)).resolves.toEqual([{ id: 'new-1', email: 'n@x', plan: null, active: false }])
    expect(onAccount).toHaveBeenCalledWith('new-1')
  })
})

describe('percentChannel', () => {
  it('reports a record’s percent, 0 included, and ignores records without one', () => {
    const seen: number[] = []
    const channel = percentChannel((percent) => seen.push(percent))
    for (const record of [{ percent: 0 }, { stage: 'download' }, { percent: null }, null, 'text', { percent: 42, detail: 'x' }, { percent: 100 }]) {
      channel.deliver(record)
    }
    expect(seen).toEqual([0, 42, 100])
  })

  it('connects install progress to the callback', async () => {
    const seen: number[] = []
    const { bridge, calls } = scriptedBridge()
    await bridge.install('codex', (percent) => seen.push(percent))
    const channel = calls[0]!.args.onProgress as Channel
    channel.deliver({ stage: 'download', percent: 12, downloadedBytes: 1 })
    expect(seen).toEqual([12])
  })
})
