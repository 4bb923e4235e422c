import { afterEach, describe, expect, it, vi } from 'vitest'
import { createService, latestMirrorVersion } from './service'
import { createTransport, DroppedAnswer, genericFailure, requestTimeLimitMs } from './request'

interface Sent {
  url: string
  method: string
  headers: Record<string, string>
  body: string | undefined
  credentials: RequestCredentials | undefined
}

const account = { id: 'u1', nickname: '小林', email: 'a@b.cn', since: '2026-11-02', points: 42.5 }
const grant = { kind: 'card', planId: 'pro5x', amount: 249, bonus: 300 }
/** One answer that every operation takes. */
const takenByAll = { account, gain: 1, day: 1, items: [], ok: false, apiKey: 'sk', grant }

/** An answer the test gives later: `answer` settles the request it was taken by. */
const held = { held: true } as const
/** An answer whose body never ends, until the request is aborted. */
const endlessBody = { endlessBody: true } as const
type Scripted = Response | Error | typeof held | typeof endlessBody

const aborted = () => new DOMException('The operation was aborted.', 'AbortError')

/**
 * A service over a scripted fetch and an in-memory storage. A held answer waits for the test;
 * a request the test never answers gives up when its signal is aborted, as fetch does.
 */
function serviceWith(answers: Scripted[] = [], options: { version?: string; token?: string } = {}) {
  const stored = new Map<string, string>()
  if (options.token) stored.set('tv.session', options.token)
  const sent: Sent[] = []
  const queue = [...answers]
  const waiting: Array<(response: Response) => void> = []
  const fetch = async (url: string | URL | Request, init?: RequestInit) => {
    sent.push({
      url: String(url),
      method: init?.method ?? 'GET',
      headers: { ...(init?.headers as Record<string, string>) },
      body: init?.body as string | undefined,
      credentials: init?.credentials,
    })
    const next = queue.shift() ?? json(200, takenByAll)
    if (next instanceof Error) throw next
    if ('endlessBody' in next) {
      const body = new ReadableStream({ start: (stream) => init?.signal?.addEventListener('abort', () => stream.error(aborted())) })
      return new Response(body, { status: 200 })
    }
    if ('held' in next) {
      return new Promise<Response>((resolve, reject) => {
        waiting.push(resolve)
        init?.signal?.addEventListener('abort', () => reject(aborted()))
      })
    }
    return next
  }
  const store = {
    getItem: (key: string) => stored.get(key) ?? null,
    setItem: (key: string, value: string) => void stored.set(key, value),
    removeItem: (key: string) => void stored.delete(key),
  }
  const transport = createTransport({ apiBase: 'https://svc.test', version: options.version ?? '0.1.197', store, fetch })
  const service = createService(transport, { version: options.version ?? '0.1.197', platform: 'macos' })
  /** Answers the held request that was sent `index`-th among the held ones. */
  const answer = (index: number, response: Response) => waiting[index]!(response)
  return { service, transport, sent, answer, token: () => stored.get('tv.session') }
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status })
}

afterEach(() => {
  vi.useRealTimers()
})

describe('the request routine', () => {
  it('sends the client headers, the JSON type only with a body, and no cookies', async () => {
    const { transport, sent } = serviceWith()
    await transport.send('/app-api/auth')
    await transport.send('/app-api/checkin', {})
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
    const { transport, sent } = serviceWith([], { version: '' })
    await transport.send('/app-api/auth')
    expect(sent[0]!.headers).toEqual({ 'x-tv-client': 'desktop' })
  })

  it('keeps a text token from an answer, hides it from the views and sends it from then on', async () => {
    const { service, sent, token } = serviceWith([json(200, { account, token: 'tok-1' })])
    expect(await service.login('a@b.cn', 'secret-1')).toEqual({ account: expect.objectContaining(account) })
    expect(token()).toBe('tok-1')
    await service.ledger()
    expect(sent[1]!.headers.authorization).toBe('Bearer tok-1')
  })

  it.each([
    ['a number', 42, { account: null, token: 42 }],
    ['an empty text', '', { account: null }],
  ])('stores no token given %s', async (_case, value, answer) => {
    const { transport, token } = serviceWith([json(200, { account: null, token: value })])
    expect(await transport.send('/app-api/auth')).toEqual(answer)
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
    const { transport } = serviceWith([new Response('ok', { status: 200 })])
    expect(await transport.send('/app-api/auth')).toEqual({})
  })

  it('passes a network failure through unchanged', async () => {
    const offline = new TypeError('Load failed')
    const { service } = serviceWith([offline])
    await expect(service.me()).rejects.toBe(offline)
  })

  it.each<[string, Scripted]>([
    ['no answer at all', held],
    ['an answer whose body never ends', endlessBody],
  ])('gives up after the time limit on %s, failing with the generic text', async (_case, scripted) => {
    vi.useFakeTimers()
    const { service } = serviceWith([scripted])
    let outcome: unknown = 'pending'
    service.me().then(
      () => (outcome = 'answered'),
      (reason: Error) => (outcome = reason.message),
    )
    await vi.advanceTimersByTimeAsync(requestTimeLimitMs - 1)
    expect(outcome).toBe('pending')
    await vi.advanceTimersByTimeAsync(1)
    expect(outcome).toBe(genericFailure)
  })

  it('never lets a usage event that times out fail its caller', async () => {
    vi.useFakeTimers()
    const { service } = serviceWith([held])
    expect(() => service.track('install_ok', 'codex')).not.toThrow()
    await vi.advanceTimersByTimeAsync(requestTimeLimitMs)
  })
})

describe('the sessions', () => {
  type Change = (s: ReturnType<typeof serviceWith>) => Promise<unknown> | void
  const signOut: Change = (s) => s.service.logout()
  const lostToA401: Change = (s) => s.service.ledger().catch(() => {})
  const signIn: Change = (s) => s.service.login('b@c.cn', 'secret-2')

  it.each<[string, Scripted[], Change, string | undefined]>([
    ['a sign-out', [held, json(200, {})], signOut, undefined],
    ['a 401 of another request', [held, json(401, { error: '登录已过期' })], lostToA401, undefined],
    ['a sign-in of another account', [held, json(200, { account, token: 'tok-2' })], signIn, 'tok-2'],
  ])('drop every answer to a request sent before %s', async (_case, answers, change, tokenAfter) => {
    const s = serviceWith(answers, { token: 'tok-1' })
    const late = expect(s.service.checkin()).rejects.toBeInstanceOf(DroppedAnswer)
    await change(s)
    // The late answer would end the new session and sign the old one in again.
    s.answer(0, json(401, { account, gain: 1, day: 1, token: 'tok-1' }))
    await late
    expect(s.token()).toBe(tokenAfter)
  })

  it('drop a late failure as well, network or time limit', async () => {
    vi.useFakeTimers()
    const s = serviceWith([held, new TypeError('Load failed')], { token: 'tok-1' })
    const late = expect(s.service.me()).rejects.toBeInstanceOf(DroppedAnswer)
    const offline = expect(s.service.ledger()).rejects.toBeInstanceOf(DroppedAnswer)
    s.service.logout()
    await vi.advanceTimersByTimeAsync(requestTimeLimitMs)
    await late
    await offline
  })

  it('send the sign-out with the token, and nothing after it', async () => {
    const { service, sent, token } = serviceWith([], { token: 'tok-1' })
    service.logout()
    expect(token()).toBeUndefined()
    await service.me()
    expect(sent.map((request) => request.headers.authorization)).toEqual(['Bearer tok-1', undefined])
    expect(JSON.parse(sent[0]!.body!)).toEqual({ action: 'logout' })
  })

  it('keep answers of the same session, and a refreshed token that is the same', async () => {
    const s = serviceWith([held, json(200, { account, token: 'tok-1' })], { token: 'tok-1' })
    const pending = s.service.me()
    await s.service.me()
    s.answer(0, json(200, { account: null }))
    expect(await pending).toEqual({ account: null })
  })

  it.each<[string, Response, number]>([
    ['a 401', json(401, { error: '登录已过期' }), 1],
    ['another refusal', json(500, {}), 0],
  ])('tell the page of the session a request lost, on %s', async (_case, response, told) => {
    const { service } = serviceWith([response], { token: 'tok-1' })
    const lost = vi.fn()
    const stop = service.onSessionLost(lost)
    await service.checkin().catch(() => {})
    expect(lost).toHaveBeenCalledTimes(told)
    stop()
    await service.checkin().catch(() => {})
    expect(lost).toHaveBeenCalledTimes(told)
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

describe('the answers the views get', () => {
  type Service = ReturnType<typeof serviceWith>['service']
  const fullAccount = {
    ...account,
    totalPaid: 0,
    streak: 0,
    checkedToday: false,
    inviteCode: '',
    subPlan: '',
    subExpire: '',
    apiKey: '',
    apiBase: '',
    gatewayError: '',
  }
  const entry = { id: 'l1', text: '签到', date: '2026-12-01', delta: 1 }
  const order = { id: 'o1', planId: 'topup', method: 'alipay', points: 0, amount: 50, date: '2026-12-01' }
  const notice = { id: 'n1', updatedAt: '2026-12-01', tone: 'warn', title: '中转线路维护' }
  const row = { model: 'gpt-6-sol', segment: '全部', usd: { c: 10 } }

  it.each<[string, (service: Service) => Promise<unknown>, unknown, unknown]>([
    ['a check-in with its day and gain', (s) => s.checkin(), { account, gain: 2, day: 3 }, { account: fullAccount, gain: 2, day: 3 }],
    ['an empty check-in', (s) => s.checkin(), {}, genericFailure],
    ['a check-in of null fields', (s) => s.checkin(), { account: null, gain: null, day: null }, genericFailure],
    ['a check-in with points given as text', (s) => s.checkin(), { account: { ...account, points: '42' }, gain: 1, day: 1 }, genericFailure],
    ['a redeem without its grant', (s) => s.redeem('TV-ABCD-1234'), {}, genericFailure],
    ['a grant whose amount is text', (s) => s.redeem('TV-ABCD-1234'), { grant: { ...grant, amount: '249' } }, genericFailure],
    ['a grant without its kind, a top-up', (s) => s.redeem('TV-ABCD-1234'), { grant: { planId: 'topup', amount: 50, bonus: 50 } }, { grant: { kind: '', planId: 'topup', amount: 50, bonus: 50 } }],
    ['nobody signed in', (s) => s.me(), { account: null }, { account: null }],
    ['an answer that says nothing of the account', (s) => s.me(), {}, genericFailure],
    ['an account id given as a number', (s) => s.me(), { account: { ...account, id: 1024 } }, { account: { ...fullAccount, id: '1024' } }],
    ['empty account fields given as null', (s) => s.me(), { account: { ...account, subPlan: null, gatewayError: null } }, { account: fullAccount }],
    ['a sign-in without an account', (s) => s.login('a@b.cn', 'pw'), { account: null }, genericFailure],
    [
      'ledger entries and orders of the wrong kinds',
      (s) => s.ledger(),
      { entries: [null, { ...entry, date: null }, { ...entry, date: 20261201 }, entry], orders: [{ ...order, amount: '50' }, { ...order, amount: null }, 7, order] },
      { entries: [entry], orders: [order] },
    ],
    ['a ledger without lists', (s) => s.ledger(), { entries: 'none' }, {}],
    [
      'announcements of the wrong kinds',
      (s) => s.announcements(),
      { items: [null, { ...notice, title: 5 }, { ...notice, body: { text: 'x' } }, 'x'] },
      [notice],
    ],
    ['announcements that are not a list', (s) => s.announcements(), { items: { a: 1 } }, []],
    ['price rows that are not rows', (s) => s.pricing(), { rows: [null, row, { ...row, usd: { c: '10', p: 1 } }], groupRatio: '0.2' }, { rows: [row, { ...row, usd: { p: 1 } }], updatedAt: '' }],
    ['a cycle of seven entries that are not numbers', (s) => s.ops(), { checkinCycle: ['a', {}, 1, 1, 2, 2, 3], signupBonus: '8' }, {}],
    [
      'a desktop release with empty and odd fields',
      (s) => s.ops(),
      { desktop: { latestVersion: '0.2.0', minVersion: '', updateNote: null, updateUrl: 2 } },
      { desktop: { latestVersion: '0.2.0' } },
    ],
    ['a mirror whose version and size are of the wrong kind', (s) => s.claudeMirror(), { version: 13, size: { x64: '1' } }, { size: {} }],
    ['an e-mail code rule that is not a boolean', (s) => s.emailCodeRequired(), { required: 'yes' }, { required: false }],
    ['a test that went through without its time', (s) => s.testEndpoint('u', 'k', 'm'), { ok: true }, genericFailure],
    ['a test that failed', (s) => s.testEndpoint('u', 'k', 'm'), { ok: false, error: '连接超时' }, { ok: false, error: '连接超时' }],
    ['a configuration without its key', (s) => s.clientConfig({ codex: 'm' }), { tools: {} }, genericFailure],
    [
      'a configuration with a malformed client',
      (s) => s.clientConfig({ codex: 'm' }),
      { apiKey: 'sk', tools: { codex: { baseUrl: 5, model: 'm' }, claude: { baseUrl: 'https://r/v1', model: 'm' } } },
      { apiKey: 'sk', tools: { claude: { baseUrl: 'https://r/v1', model: 'm' } } },
    ],
  ])('%s', async (_case, operation, body, expected) => {
    const outcome = operation(serviceWith([json(200, body)]).service)
    if (expected === genericFailure) await expect(outcome).rejects.toThrow(genericFailure)
    else expect(await outcome).toEqual(expected)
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
