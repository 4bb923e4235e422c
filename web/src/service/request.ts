import { toError } from '../lib/errors'
import { directKeys } from '../storage/keys'
import type { KeyValueStore } from '../storage/persistent'
import { isRecord } from './read'

export const genericFailure = '网络异常，请稍后重试'

/** How long a request may take, from sending it to the last byte of its answer. */
export const requestTimeLimitMs = 20_000

export type JsonObject = Record<string, unknown>

/**
 * The fate of an answer to a request sent before the session changed (a sign-out, a 401, a
 * sign-in): nothing of it reaches the page, and nobody is told of it.
 */
export class DroppedAnswer extends Error {
  constructor() {
    super('the session changed after the request was sent')
    this.name = 'DroppedAnswer'
  }
}

export function isDroppedAnswer(reason: unknown): boolean {
  return reason instanceof DroppedAnswer
}

/** Hands the text of a failure to `show`; an answer dropped with its session shows nothing. */
export function showFailure(reason: unknown, show: (message: string) => void): void {
  if (!isDroppedAnswer(reason)) show(toError(reason).message)
}

export interface RequestOptions {
  apiBase: string
  /** The application version sent as "x-tv-version"; left out when empty. */
  version: string
  /** Where the session token lives; null where local storage is refused. */
  store: (KeyValueStore & Pick<Storage, 'removeItem'>) | null
  fetch?: typeof globalThis.fetch
}

export interface Transport {
  /** GET `path`, or POST `body` as JSON when one is given; answers the JSON object. */
  send(path: string, body?: JsonObject): Promise<JsonObject>
  /** Signing out: the token goes now, and every answer still on its way is dropped. */
  endSession(): void
  /** Tells `listener` of every 401, which ended the session; answers how to stop telling it. */
  onSessionLost(listener: () => void): () => void
}

function jsonObject(content: string): JsonObject {
  try {
    const parsed: unknown = JSON.parse(content)
    return isRecord(parsed) ? parsed : {}
  } catch {
    return {}
  }
}

/** The session token in local storage; storage that fails counts as none kept. */
function tokenStore(store: RequestOptions['store']) {
  return {
    read: () => {
      try {
        return store?.getItem(directKeys.session) || null
      } catch {
        return null
      }
    },
    write: (token: string) => {
      try {
        store?.setItem(directKeys.session, token)
      } catch {
        // Without storage the user signs in again next time.
      }
    },
    drop: () => {
      try {
        store?.removeItem(directKeys.session)
      } catch {
        // Nothing stored, nothing to drop.
      }
    },
  }
}

/**
 * The one way the page talks to the web application service. It keeps the session token
 * (stored from the first answer that carries one, dropped on a 401 or a sign-out) and counts
 * the sessions: every change of the token, and every sign-out, starts a new one, and an
 * answer that comes back in another session than it was sent in is dropped. Every request
 * gives up after the time limit.
 */
export function createTransport({ apiBase, version, store, fetch = globalThis.fetch.bind(globalThis) }: RequestOptions): Transport {
  const token = tokenStore(store)
  const sessionLost = new Set<() => void>()
  let session = 0

  const changeToken = (next: string | null) => {
    if (next === token.read()) return
    if (next === null) token.drop()
    else token.write(next)
    session++
  }

  // The token and the session are taken before the first await, so that a request sent
  // just before a sign-out still carries the token it was sent with.
  async function send(path: string, body?: JsonObject): Promise<JsonObject> {
    const sentIn = session
    const headers: Record<string, string> = { 'x-tv-client': 'desktop' }
    if (body !== undefined) headers['content-type'] = 'application/json'
    if (version) headers['x-tv-version'] = version
    const bearer = token.read()
    if (bearer) headers.authorization = `Bearer ${bearer}`

    const timeLimit = new AbortController()
    const timer = setTimeout(() => timeLimit.abort(), requestTimeLimitMs)
    let response: Response
    let content: string
    try {
      response = await fetch(`${apiBase}${path}`, {
        method: body !== undefined ? 'POST' : 'GET',
        headers,
        body: body !== undefined ? JSON.stringify(body) : undefined,
        credentials: 'omit',
        signal: timeLimit.signal,
      })
      content = await response.text()
    } catch (reason) {
      if (session !== sentIn) throw new DroppedAnswer()
      if (timeLimit.signal.aborted) throw new Error(genericFailure)
      throw reason
    } finally {
      clearTimeout(timer)
    }
    if (session !== sentIn) throw new DroppedAnswer()

    const answer = jsonObject(content)
    if (response.status === 401) {
      changeToken(null)
      for (const listener of sessionLost) listener()
    }
    if (!response.ok) {
      throw new Error(typeof answer.error === 'string' && answer.error ? answer.error : genericFailure)
    }
    if (typeof answer.token === 'string') {
      if (answer.token) changeToken(answer.token)
      delete answer.token
    }
    return answer
  }

  return {
    send,
    endSession: () => {
      token.drop()
      session++
    },
    onSessionLost: (listener) => {
      sessionLost.add(listener)
      return () => {
        sessionLost.delete(listener)
      }
    },
  }
}
