import type { ClientId } from '../native/types'
import type { Account, Announcement, Grant, LedgerEntry, Order, PriceRow } from './records'
import { createTransport, type JsonObject, type RequestOptions, type Transport } from './request'

export type EventType = 'config_ok' | 'config_fail' | 'install_ok' | 'install_fail' | 'zh_ok' | 'zh_fail'

export interface AccountAnswer {
  account: Account | null
}
export interface CheckinAnswer extends AccountAnswer {
  gain: number
  day: number
}
export interface LedgerAnswer {
  entries: LedgerEntry[]
  orders: Order[]
}
export interface PricingAnswer {
  rows: PriceRow[]
  groupRatio: number
  usdCny: number
  updatedAt: string
}
export interface MirrorAnswer {
  version?: string
  size?: { x64?: number }
}
export interface EndpointTest {
  ok: boolean
  ms?: number
  modelFound?: boolean
  error?: string
}
export interface ClientConfigAnswer {
  apiKey: string
  tools: Partial<Record<ClientId, { baseUrl: string; model: string }>>
}

/** The client id → model pairs a client configuration is asked for. */
export type ModelSelection = Partial<Record<ClientId, string>>

export function clientConfigPath(selection: ModelSelection): string {
  const query = new URLSearchParams()
  for (const [client, model] of Object.entries(selection)) if (model) query.append(client, model)
  return `/app-api/client-config?${query.toString()}`
}

/** One operation per endpoint of the web application service; the views call only these. */
export function createService(transport: Transport, desktop: { version: string; platform: string } | undefined) {
  const { send } = transport
  const as = <T>(answer: Promise<JsonObject>) => answer as Promise<T>
  return {
    announcements: async (): Promise<Announcement[]> => {
      const { items } = await send('/app-api/announcements')
      return Array.isArray(items) ? (items as Announcement[]) : []
    },
    /** Fire and forget: usage events never hold up or fail what the user does. */
    track(type: EventType, tool: ClientId, detail?: string): void {
      const body: JsonObject = { type, tool }
      if (detail !== undefined) body.detail = detail
      send('/app-api/events', body).catch(() => {})
    },
    me: () => as<AccountAnswer>(send('/app-api/auth')),
    login: (email: string, password: string) => as<AccountAnswer>(send('/app-api/auth', { action: 'login', email, password })),
    register: (email: string, password: string, invite = '', code = '') =>
      as<AccountAnswer>(send('/app-api/auth', { action: 'register', email, password, invite, code })),
    async logout(): Promise<void> {
      try {
        await send('/app-api/auth', { action: 'logout' })
      } finally {
        transport.dropSession()
      }
    },
    checkin: () => as<CheckinAnswer>(send('/app-api/checkin', {})),
    ledger: () => as<LedgerAnswer>(send('/app-api/ledger')),
    pricing: () => as<PricingAnswer>(send('/app-api/pricing')),
    ops: () => send('/app-api/ops'),
    claudeMirror: () => as<MirrorAnswer>(send('/app-api/claude-mirror')),
    emailCodeRequired: () => as<{ required: boolean }>(send('/app-api/email-code')),
    sendEmailCode: async (email: string): Promise<void> => void (await send('/app-api/email-code', { email })),
    rewardZh: (tool: ClientId) => as<AccountAnswer & { granted: number }>(send('/app-api/reward', { tool })),
    testEndpoint: (url: string, key: string, model: string) => as<EndpointTest>(send('/app-api/test-endpoint', { url, key, model })),
    clientConfig: (selection: ModelSelection) => as<ClientConfigAnswer>(send(clientConfigPath(selection))),
    redeem: (code: string) => as<{ grant: Grant }>(send('/app-api/redeem', { code })),
    isDesktop: () => desktop !== undefined,
    desktopPlatform: () => desktop?.platform,
    clientVersion: () => desktop?.version ?? '',
  }
}

export type Service = ReturnType<typeof createService>

/** The service over the page's own desktop object and local storage. */
export function serviceFor(options: RequestOptions, desktop: { version: string; platform: string } | undefined): Service {
  return createService(createTransport(options), desktop)
}

/** The Claude Desktop version the download mirror offers; null when the answer has none or fails. */
export async function latestMirrorVersion(service: Pick<Service, 'claudeMirror'>): Promise<string | null> {
  try {
    const { version } = await service.claudeMirror()
    return typeof version === 'string' && version ? version : null
  } catch {
    return null
  }
}
