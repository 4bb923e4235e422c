import { directKeys } from '../storage/keys'
import type { KeyValueStore } from '../storage/persistent'

export const genericFailure = '网络异常，请稍后重试'

export type JsonObject = Record<string, unknown>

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
  /** Forgets the session token (signing out). */
  dropSession(): void
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

async function readJsonObject(response: Response): Promise<JsonObject> {
  try {
    const parsed: unknown = JSON.parse(await response.text())
    return isObject(parsed) ? parsed : {}
  } catch {
    return {}
  }
}

/**
 * The one way the page talks to the web application service. It keeps the session token:
 * stored from the first answer that carries one, dropped on a 401.
 */
export function createTransport({ apiBase, version, store, fetch = globalThis.fetch.bind(globalThis) }: RequestOptions): Transport {
  const session = {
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

  async function send(path: string, body?: JsonObject): Promise<JsonObject> {
    const headers: Record<string, string> = { 'x-tv-client': 'desktop' }
    if (body !== undefined) headers['content-type'] = 'application/json'
    if (version) headers['x-tv-version'] = version
    const token = session.read()
    if (token) headers.authorization = `Bearer ${token}`

    const response = await fetch(`${apiBase}${path}`, {
      method: body !== undefined ? 'POST' : 'GET',
      headers,
      body: body !== undefined ? JSON.stringify(body) : undefined,
      credentials: 'omit',
    })
    const answer = await readJsonObject(response)
    if (response.status === 401) session.drop()
    if (!response.ok) {
      throw new Error(typeof answer.error === 'string' && answer.error ? answer.error : genericFailure)
    }
    if (typeof answer.token === 'string') {
      if (answer.token) session.write(answer.token)
      delete answer.token
    }
    return answer
  }
  return { send, dropSession: session.drop }
}
