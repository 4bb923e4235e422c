import { describe, expect, it } from 'vitest'
import { createService, latestMirrorVersion } from './service'
import { createTransport, genericFailure } from './request'

interface Sent {
  url: string
  method: string
  headers: Record<string, string>
  body: string | undefined
  credentials: RequestCredentials | undefined
}

/** A service over a scripted fetch and an in-memory storage. */
function serviceWith(answers: Array<Response | Error> = [], options: { version?: string; token?: string } = {}) {
  const stored = new Map<string, string>()
  if (options.token) stored.set('tv.session', options.token)
  const sent: Sent[] = []
  const queue = [...answers]
  const fetch = async (url: string | URL | Request, init?: RequestInit) => {
    sent.push({
      url: String(url),
      method: init?.method ?? 'GET',
      headers: { ...(init?.headers as Record<string, string>) },
      body: init?.body as string | undefined,
      credentials: init?.credentials,
    })
    const next = queue.shift() ?? json(200, {})
    if (next instanceof Error) throw next
    return next
  }
  const store = {
    getItem: (key: string) => stored.get(key) ?? null,
    setItem: (key: string, value: string) => void stored.set(key, value),
    removeItem: (key: string) => void stored.delete(key),
  }
  const transport = createTransport({ apiBase: 'https://svc.test', version: options.version ?? '0.1.197', store, fetch })
  const service = createService(transport, { version: options.version ?? '0.1.197', platform: 'macos' })
  return { service, sent, token: () => stored.get('tv.session') }
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status })
}

describe('the request routine', () => {
  it('sends the client headers, the JSON type only with a body, and no cookies', async () => {
    const { service, sent } = serviceWith()
    await service.me()
    await service.checkin()
    expect(sent[0]).toEqual({
      url: 'https://svc.test/app-api/auth',
      method: 'GET',
      headers: { 'x-tv-client': 'desktop', 'x-tv-version': '0.1.197' },
      body: undefined,
      credentials: 'omit',
    })
    expect(sent[1]).toMatchObject({
      method: 'POST',
      headers: { 'x-tv-client': 'desktop', 'x-tv-version': '0.1.197', 'content-type': 'application/json' },
      body: '{}',
    })
  })

  it('leaves out the version header when the version is empty', async () => {
    const { service, sent } = serviceWith([], { version: '' })
    await service.me()
    expect(sent[0]!.headers).toEqual({ 'x-tv-client': 'desktop' })
  })

  it('keeps a text token from an answer, hides it from the views and sends it from then on', async () => {
    const account = { id: 'u1', email: 'a@b.cn' }
    const { service, sent, token } = serviceWith([json(200, { account, token: 'tok-1' })])
    expect(await service.login('a@b.cn', 'secret-1')).toEqual({ account })
    expect(token()).toBe('tok-1')
    await service.ledger()
    expect(sent[1]!.headers.authorization).toBe('Bearer tok-1')
  })

  it.each([
    ['a number', 42, { account: null, token: 42 }],
    ['an empty text', '', { account: null }],
  ])('stores no token given %s', async (_case, value, answer) => {
    const { service, token } = serviceWith([json(200, { account: null, token: value })], { token: undefined })
    expect(await service.me()).toEqual(answer)
    expect(token()).toBeUndefined()
  })

  it.each<[string, Response, string, boolean]>([
    ['a 401 with its error, dropping the session', json(401, { error: '登录已过期' }), '登录已过期', false],
    ['a 401 without error, dropping the session', json(401, {}), genericFailure, false],
    ['a 500 with its error, keeping the session', json(500, { error: '服务维护中' }), '服务维护中', true],
    ['a failure whose error is not a text', json(400, { error: { code: 1 } }), genericFailure, true],
    ['a failure whose body is not JSON', new Response('<html>bad gateway</html>', { status: 502 }), genericFailure, true],
  ])('fails on %s', async (_case, response, message, keepsSession) => {
    const { service, sent, token } = serviceWith([response], { token: 'tok-0' })
    await expect(service.ledger()).rejects.toThrow(message)
    expect(token()).toBe(keepsSession ? 'tok-0' : undefined)
    await service.ledger().catch(() => {})
    expect(sent[1]!.headers.authorization).toBe(keepsSession ? 'Bearer tok-0' : undefined)
  })

  it('answers an empty object for a successful body that is not JSON', async () => {
    const { service } = serviceWith([new Response('ok', { status: 200 })])
    expect(await service.me()).toEqual({})
  })

  it('passes a network failure through unchanged', async () => {
    const offline = new TypeError('Load failed')
    const { service } = serviceWith([offline])
    await expect(service.me()).rejects.toBe(offline)
  })
})

describe('the service operations', () => {
  it.each<[string, (service: ReturnType<typeof serviceWith>['service']) => Promise<unknown> | void, string, string, unknown]>([
    ['announcements', (s) => s.announcements(), 'GET', '/app-api/announcements', undefined],
    ['track with detail', (s) => s.track('config_fail', 'codex', 'sub: 失败'), 'POST', '/app-api/events', { type: 'config_fail', tool: 'codex', detail: 'sub: 失败' }],
    ['track without detail', (s) => s.track('install_ok', 'claude'), 'POST', '/app-api/events', { type: 'install_ok', tool: 'claude' }],
    ['me', (s) => s.me(), 'GET', '/app-api/auth', undefined],
    ['login', (s) => s.login('a@b.cn', 'pw'), 'POST', '/app-api/auth', { action: 'login', email: 'a@b.cn', password: 'pw' }],
    ['register', (s) => s.register('a@b.cn', 'pw', 'INV', '123456'), 'POST', '/app-api/auth', { action: 'register', email: 'a@b.cn', password: 'pw', invite: 'INV', code: '123456' }],
    ['register without invite or code', (s) => s.register('a@b.cn', 'pw'), 'POST', '/app-api/auth', { action: 'register', email: 'a@b.cn', password: 'pw', invite: '', code: '' }],
    ['logout', (s) => s.logout(), 'POST', '/app-api/auth', { action: 'logout' }],
    ['checkin', (s) => s.checkin(), 'POST', '/app-api/checkin', {}],
    ['ledger', (s) => s.ledger(), 'GET', '/app-api/ledger', undefined],
    ['pricing', (s) => s.pricing(), 'GET', '/app-api/pricing', undefined],
    ['ops', (s) => s.ops(), 'GET', '/app-api/ops', undefined],
    ['claudeMirror', (s) => s.claudeMirror(), 'GET', '/app-api/claude-mirror', undefined],
    ['emailCodeRequired', (s) => s.emailCodeRequired(), 'GET', '/app-api/email-code', undefined],
    ['sendEmailCode', (s) => s.sendEmailCode('a@b.cn'), 'POST', '/app-api/email-code', { email: 'a@b.cn' }],
    ['rewardZh', (s) => s.rewardZh('codex'), 'POST', '/app-api/reward', { tool: 'codex' }],
    ['testEndpoint', (s) => s.testEndpoint('https://x/v1', 'sk', 'm'), 'POST', '/app-api/test-endpoint', { url: 'https://x/v1', key: 'sk', model: 'm' }],
    ['clientConfig', (s) => s.clientConfig({ codex: 'gpt-6-sol' }), 'GET', '/app-api/client-config?codex=gpt-6-sol', undefined],
    ['clientConfig with an empty selection', (s) => s.clientConfig({}), 'GET', '/app-api/client-config?', undefined],
    ['clientConfig leaving out empty models', (s) => s.clientConfig({ claude: '', workbuddy: 'WorkBuddy 全模型' }), 'GET', '/app-api/client-config?workbuddy=WorkBuddy+%E5%85%A8%E6%A8%A1%E5%9E%8B', undefined],
    ['redeem', (s) => s.redeem('TV-ABCD-1234'), 'POST', '/app-api/redeem', { code: 'TV-ABCD-1234' }],
  ])('%s', async (_case, operation, method, path, body) => {
    const { service, sent } = serviceWith()
    await operation(service)
    await Promise.resolve()
    expect(sent).toHaveLength(1)
    expect(sent[0]!.method).toBe(method)
    expect(sent[0]!.url).toBe(`https://svc.test${path}`)
    expect(sent[0]!.body === undefined ? undefined : JSON.parse(sent[0]!.body)).toEqual(body)
  })

  it('takes an announcement list only when it is a list', async () => {
    const items = [{ id: 'a', updatedAt: '1', tone: 'info', title: 't' }]
    expect(await serviceWith([json(200, { items })]).service.announcements()).toEqual(items)
    expect(await serviceWith([json(200, { items: { a: 1 } })]).service.announcements()).toEqual([])
  })

  it('drops the session on logout even when the service cannot be reached', async () => {
    const { service, sent, token } = serviceWith([new TypeError('Load failed')], { token: 'tok-1' })
    await expect(service.logout()).rejects.toThrow('Load failed')
    expect(token()).toBeUndefined()
    await service.me()
    expect(sent[1]!.headers.authorization).toBeUndefined()
  })

  it('never lets a usage event fail its caller', async () => {
    const { service } = serviceWith([new TypeError('Load failed')])
    expect(() => service.track('config_ok', 'codex', 'sub')).not.toThrow()
    await new Promise((resolve) => setTimeout(resolve))
  })

  it('answers the desktop questions from the desktop object', () => {
    const { service } = serviceWith([], { version: '0.1.197' })
    expect([service.isDesktop(), service.desktopPlatform(), service.clientVersion()]).toEqual([true, 'macos', '0.1.197'])
  })
})

describe('latestMirrorVersion', () => {
  it.each<[string, Response | Error, string | null]>([
    ['the mirror’s version', json(200, { version: '1.3.0', size: { x64: 1 } }), '1.3.0'],
    ['no version in the answer', json(200, { size: { x64: 1 } }), null],
    ['a version that is not a text', json(200, { version: 13 }), null],
    ['a refused request', json(503, { error: 'down' }), null],
    ['no network', new TypeError('Load failed'), null],
  ])('answers %s', async (_case, answer, version) => {
    expect(await latestMirrorVersion(serviceWith([answer]).service)).toBe(version)
  })
})
