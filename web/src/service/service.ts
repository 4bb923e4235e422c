import type { ClientId } from '../native/types'
import {
  readAccountAnswer,
  readAnnouncementsAnswer,
  readCheckinAnswer,
  readClientConfigAnswer,
  readEmailCodeAnswer,
  readEndpointTest,
  readLedgerAnswer,
  readMirrorAnswer,
  readOpsAnswer,
  readPricingAnswer,
  readRedeemAnswer,
  readRewardAnswer,
  readSignedInAnswer,
} from './answers'
import type { Reader } from './read'
import { createTransport, genericFailure, type JsonObject, type RequestOptions, type Transport } from './request'

export type EventType = 'config_ok' | 'config_fail' | 'install_ok' | 'install_fail' | 'zh_ok' | 'zh_fail'

/** The client id → model pairs a client configuration is asked for. */
export type ModelSelection = Partial<Record<ClientId, string>>

export function clientConfigPath(selection: ModelSelection): string {
  const query = new URLSearchParams()
  for (const [client, model] of Object.entries(selection)) if (model) query.append(client, model)
  return `/app-api/client-config?${query.toString()}`
}

/** An answer that lacks what the views need fails the operation like a refusal without text. */
function readOrFail<T>(read: Reader<T>) {
  return (answer: JsonObject): T => {
    const value = read(answer)
    if (value === undefined) throw new Error(genericFailure)
    return value
  }
}

/** One operation per endpoint of the web application service; the views call only these. */
export function createService(transport: Transport, desktop: { version: string; platform: string } | undefined) {
  const { send } = transport
  const ask = <T>(read: Reader<T>, path: string, body?: JsonObject) => send(path, body).then(readOrFail(read))
  return {
    announcements: async () => (await ask(readAnnouncementsAnswer, '/app-api/announcements')).items,
    /** Fire and forget: usage events never hold up or fail what the user does. */
    track(type: EventType, tool: ClientId, detail?: string): void {
      const body: JsonObject = { type, tool }
      if (detail !== undefined) body.detail = detail
      send('/app-api/events', body).catch(() => {})
    },
    me: () => ask(readAccountAnswer, '/app-api/auth'),
    login: (email: string, password: string) => ask(readSignedInAnswer, '/app-api/auth', { action: 'login', email, password }),
    register: (email: string, password: string, invite = '', code = '') =>
      ask(readSignedInAnswer, '/app-api/auth', { action: 'register', email, password, invite, code }),
    /** Sends the sign-out with the session's token, then ends the session at once; its answer is of no interest. */
    logout(): void {
      send('/app-api/auth', { action: 'logout' }).catch(() => {})
      transport.endSession()
    },
    /** Tells `listener` whenever a 401 ended the session. */
    onSessionLost: transport.onSessionLost,
    checkin: () => ask(readCheckinAnswer, '/app-api/checkin', {}),
    ledger: () => ask(readLedgerAnswer, '/app-api/ledger'),
    pricing: () => ask(readPricingAnswer, '/app-api/pricing'),
    ops: () => ask(readOpsAnswer, '/app-api/ops'),
    claudeMirror: () => ask(readMirrorAnswer, '/app-api/claude-mirror'),
    emailCodeRequired: () => ask(readEmailCodeAnswer, '/app-api/email-code'),
    sendEmailCode: async (email: string): Promise<void> => void (await send('/app-api/email-code', { email })),
    rewardZh: (tool: ClientId) => ask(readRewardAnswer, '/app-api/reward', { tool }),
    testEndpoint: (url: string, key: string, model: string) => ask(readEndpointTest, '/app-api/test-endpoint', { url, key, model }),
    clientConfig: (selection: ModelSelection) => ask(readClientConfigAnswer, clientConfigPath(selection)),
    redeem: (code: string) => ask(readRedeemAnswer, '/app-api/redeem', { code }),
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
    return (await service.claudeMirror()).version ?? null
  } catch {
    return null
  }
}
