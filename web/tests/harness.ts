import { readFile } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'
import { chromium, type Browser, type Page } from 'playwright-core'

export const pageOrigin = 'http://tavo.localhost'

// The built-in policy the shell serves the page with.
const contentSecurityPolicy =
  "default-src 'self'; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; " +
  "font-src 'self' https://fonts.gstatic.com; img-src 'self' asset: https:; connect-src ipc: http://ipc.localhost https:"

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
}

export const userAgents = {
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  windowsEdge: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0 Safari/537.36 Edg/109.0.1518.78',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0 Safari/537.36',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
}

/**
 * How the scripted bridge answers one command: records on the call's channel, then the
 * answer. A held call gets its records and waits for `answerHeld` to answer it.
 */
export type Reply = ({ ok: unknown } | { err: unknown } | { never: true } | { hold: true }) & { records?: unknown[] }
/** One reply for every call, or replies in turn with the last one repeating. */
export type Replies = Record<string, Reply | Reply[]>

/**
 * How the scripted web application service answers "METHOD /path" (query left out): with a
 * status and a JSON body (or a `raw` text); `hold` keeps each request until the test answers
 * it with `answerHeldRequest`; `never` leaves every request unanswered.
 */
export type ServiceReply = { status?: number; body?: unknown; raw?: string } | { hold: true } | { never: true }
export type ServiceReplies = Record<string, ServiceReply>

export interface ServiceRequest {
  method: string
  /** Path and query, e.g. "/app-api/client-config?codex=gpt-6-sol". */
  path: string
  headers: Record<string, string>
  body: unknown
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  })
}

/** Stands in for the native end of the bridge; runs in the page before its own scripts. */
function installScriptedBridge(initial: Replies) {
  const sent: string[] = []
  const replies: Replies = { ...initial }
  const calls: Record<string, number> = {}
  ;(window as unknown as { __sentMessages: string[] }).__sentMessages = sent
  ;(window as unknown as { __scriptedReplies: Replies }).__scriptedReplies = replies
  const channelIn = (value: unknown): number | undefined => {
    if (typeof value !== 'object' || value === null) return undefined
    const record = value as Record<string, unknown>
    if (typeof record.__tavoChannel === 'number') return record.__tavoChannel
    for (const inner of Object.values(record)) {
      const found = channelIn(inner)
      if (found !== undefined) return found
    }
    return undefined
  }
  const held: Record<string, { id: number; channel: number | undefined }> = {}
  // Answers come later, as the shell's do; microtasks keep them independent of page timers.
  const deliver = (id: number, channel: number | undefined, reply: Reply) =>
    queueMicrotask(() => {
      const ipc = (window as unknown as { __TAVO_IPC__: { answer: Function; record: Function } }).__TAVO_IPC__
      for (const record of reply.records ?? []) ipc.record(channel, record)
      if ('ok' in reply) ipc.answer(id, true, reply.ok)
      else if ('err' in reply) ipc.answer(id, false, reply.err)
    })
  ;(window as unknown as { __answerHeld: (cmd: string, reply: Reply) => boolean }).__answerHeld = (cmd, reply) => {
    const call = held[cmd]
    if (!call) return false
    delete held[cmd]
    deliver(call.id, call.channel, reply)
    return true
  }
  ;(window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      tavo: {
        postMessage(text: string) {
          sent.push(text)
          const message = JSON.parse(text) as { id: number; cmd: string; args: unknown }
          const scripted = replies[message.cmd] ?? { err: `Command ${message.cmd} not found` }
          const turn = (calls[message.cmd] = (calls[message.cmd] ?? 0) + 1) - 1
          const reply: Reply = Array.isArray(scripted) ? scripted[Math.min(turn, scripted.length - 1)]! : scripted
          if ('never' in reply) return
          const channel = channelIn(message.args)
          if ('hold' in reply) held[message.cmd] = { id: message.id, channel }
          deliver(message.id, channel, reply)
        },
      },
    },
  }
}

export interface OpenedPage {
  page: Page
  /** The requests the page made to the web application service, in order (preflights left out). */
  serviceRequests: ServiceRequest[]
  /** "METHOD /path" of every service request that failed in the page (aborted, say), in order. */
  failedServiceRequests: string[]
  /** Changes how the service answers "METHOD /path" from now on. */
  setServiceReply(key: string, reply: ServiceReply): void
  /** Answers the oldest held request to "METHOD /path"; fails when none is held. */
  answerHeldRequest(key: string, reply: ServiceReply): Promise<void>
  /** Paths of the service answers the page has read (or failed to get), in order. */
  answersRead(): Promise<string[]>
  /** Changes how the bridge answers a command from now on. */
  setReply(cmd: string, reply: Reply | Reply[]): Promise<void>
  /** Answers the held call of a command (its records first); fails when none is held. */
  answerHeld(cmd: string, reply: Reply): Promise<void>
  /** The commands the page called, with their arguments, in order. */
  sentCalls(): Promise<Array<{ cmd: string; args: Record<string, unknown> }>>
  /** Console errors, uncaught page errors and requests the page should not have made. */
  problems: string[]
  /** Paths of the page's own files that were requested, in order. */
  requestedPaths: string[]
  /** The JSON texts the page posted to the bridge, in order. */
  sentMessages(): Promise<string[]>
}

export interface OpenOptions {
  distDir: string
  userAgent?: string
  replies?: Replies
  /** Scripts run before the page's own, e.g. to take a feature away. */
  beforePage?: string[]
  /** Fake the page's timers, to move past its waits. */
  fakeClock?: boolean
  /** With fakeClock: hold the faked time still from the start, so no real time leaks into a wait. */
  pauseClock?: boolean
  /** The web application service's answers; an unscripted request gets a 404. */
  service?: ServiceReplies
  /** Local storage of the page's origin before it starts, e.g. {"tv:edition": "\"advanced\""}. */
  storage?: Record<string, string>
}

/** Records in the page each service answer it has read, or failed to get, by path. */
function recordAnswersRead() {
  const read: string[] = []
  ;(window as unknown as { __answersRead: string[] }).__answersRead = read
  const original = window.fetch.bind(window)
  window.fetch = async (input, init) => {
    const path = new URL(String(input)).pathname
    try {
      const response = await original(input, init)
      const text = response.text.bind(response)
      response.text = () => text().finally(() => read.push(path))
      return response
    } catch (reason) {
      read.push(path)
      throw reason
    }
  }
}

const corsHeaders = {
  'access-control-allow-origin': pageOrigin,
  'access-control-allow-methods': 'GET, POST',
  'access-control-allow-headers': 'content-type, authorization, x-tv-client, x-tv-version',
}

async function servedFile(distDir: string, path: string): Promise<Buffer | null> {
  const file = normalize(join(distDir, decodeURIComponent(path)))
  if (!file.startsWith(normalize(distDir))) return null
  return readFile(file).catch(() => null)
}

/** Opens the built page as the shell serves it, with the scripted bridge and no network. */
export async function openPage(browser: Browser, options: OpenOptions): Promise<OpenedPage> {
  const context = await browser.newContext({ userAgent: options.userAgent ?? userAgents.mac })
  const problems: string[] = []
  const requestedPaths: string[] = []
  const serviceRequests: ServiceRequest[] = []
  const failedServiceRequests: string[] = []
  const serviceReplies: ServiceReplies = { ...options.service }
  const heldRequests = new Map<string, Array<(reply: ServiceReply) => void>>()

  await context.route('**/*', async (route) => {
    const request = route.request()
    const url = new URL(request.url())
    if (url.pathname.startsWith('/app-api/')) {
      if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: corsHeaders })
      const key = `${request.method()} ${url.pathname}`
      const body = request.postData()
      serviceRequests.push({
        method: request.method(),
        path: url.pathname + url.search,
        headers: await request.allHeaders(),
        body: body === null ? undefined : JSON.parse(body),
      })
      let reply = serviceReplies[key] ?? { status: 404, body: { error: 'not scripted' } }
      if ('never' in reply) return
      if ('hold' in reply) {
        const held = heldRequests.get(key) ?? []
        heldRequests.set(key, held)
        reply = await new Promise<ServiceReply>((answer) => held.push(answer))
      }
      if ('hold' in reply || 'never' in reply) throw new Error(`${key} is answered with another hold`)
      // The page may have given up on the request meanwhile.
      return route
        .fulfill({
          status: reply.status ?? 200,
          headers: { ...corsHeaders, 'content-type': 'application/json' },
          body: reply.raw ?? JSON.stringify(reply.body ?? {}),
        })
        .catch(() => {})
    }
    if (url.origin === 'https://fonts.googleapis.com') {
      // The web-font service is outside; an empty stylesheet leaves the system fonts.
      return route.fulfill({ status: 200, contentType: 'text/css', body: '' })
    }
    if (url.origin !== pageOrigin) {
      problems.push(`request outside the page: ${url.href}`)
      return route.abort()
    }
    // Chromium asks for a favicon on its own; the page links none and the shell needs none.
    if (url.pathname === '/favicon.ico') return route.fulfill({ status: 204 })
    requestedPaths.push(url.pathname)
    const body = await servedFile(options.distDir, url.pathname)
    if (body === null) {
      problems.push(`missing file: ${url.pathname}`)
      return route.fulfill({ status: 404 })
    }
    const contentType = contentTypes[extname(url.pathname)] ?? 'application/octet-stream'
    const headers: Record<string, string> = { 'content-type': contentType }
    if (contentType.startsWith('text/html')) headers['content-security-policy'] = contentSecurityPolicy
    return route.fulfill({ status: 200, headers, body })
  })

  const page = await context.newPage()
  page.on('requestfailed', (request) => {
    const url = new URL(request.url())
    if (url.pathname.startsWith('/app-api/') && request.method() !== 'OPTIONS') failedServiceRequests.push(`${request.method()} ${url.pathname}`)
  })
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`)
  })
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  if (options.fakeClock) {
    const start = Date.now()
    await page.clock.install({ time: start })
    // A minute ahead of the installed time, which keeps flowing until the pause takes hold.
    if (options.pauseClock) await page.clock.pauseAt(start + 60_000)
  }
  await page.addInitScript(installScriptedBridge, options.replies ?? {})
  await page.addInitScript(recordAnswersRead)
  if (options.storage) {
    await page.addInitScript((entries: Record<string, string>) => {
      // Once per test page: a reload keeps what the page stored since.
      if (sessionStorage.getItem('__seeded')) return
      sessionStorage.setItem('__seeded', '1')
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value)
    }, options.storage)
  }
  for (const script of options.beforePage ?? []) await page.addInitScript({ content: script })
  await page.goto(`${pageOrigin}/index.html`)

  const sentMessages = () => page.evaluate(() => (window as unknown as { __sentMessages: string[] }).__sentMessages)
  return {
    page,
    problems,
    requestedPaths,
    serviceRequests,
    failedServiceRequests,
    setServiceReply: (key, reply) => void (serviceReplies[key] = reply),
    answerHeldRequest: async (key, reply) => {
      const answer = heldRequests.get(key)?.shift()
      if (!answer) throw new Error(`no held request to ${key}`)
      answer(reply)
    },
    answersRead: () => page.evaluate(() => (window as unknown as { __answersRead: string[] }).__answersRead),
    sentMessages,
    sentCalls: async () => (await sentMessages()).map((text) => JSON.parse(text) as { cmd: string; args: Record<string, unknown> }),
    answerHeld: async (cmd, reply) => {
      const answered = await page.evaluate(
        ([name, value]) => (window as unknown as { __answerHeld: (cmd: string, reply: Reply) => boolean }).__answerHeld(name as string, value as Reply),
        [cmd, reply] as const,
      )
      if (!answered) throw new Error(`no held call of ${cmd}`)
    },
    setReply: (cmd, reply) =>
      page.evaluate(
        ([name, value]) => void ((window as unknown as { __scriptedReplies: Replies }).__scriptedReplies[name as string] = value as Reply),
        [cmd, reply] as const,
      ),
  }
}

