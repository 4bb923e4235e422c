/**
 * What each operation of the web application service answers, as far as the views use it,
 * and how the answer is read. The service client reads every answer once, here, so the
 * views never meet a value of the wrong kind.
 */
import type { ClientId } from '../native/types'
import { allOf, entriesOf, filledText, flag, listOf, number, optional, orNull, record, required, text, type Reader } from './read'
import {
  readAccount,
  readAnnouncement,
  readGrant,
  readLedgerEntry,
  readOrder,
  readPriceRow,
  type Account,
  type Announcement,
  type Grant,
  type LedgerEntry,
  type Order,
  type PriceRow,
} from './records'

/** Who is signed in: null when nobody is; an answer without the field says nothing. */
export interface AccountAnswer {
  account: Account | null
}
export const readAccountAnswer = record<AccountAnswer>({ account: required(orNull(readAccount)) })

/** A sign-in or registration: always an account. */
export interface SignedInAnswer {
  account: Account
}
export const readSignedInAnswer = record<SignedInAnswer>({ account: required(readAccount) })

export interface AnnouncementsAnswer {
  items: Announcement[]
}
export const readAnnouncementsAnswer = record<AnnouncementsAnswer>({ items: optional(listOf(readAnnouncement), []) })

export interface CheckinAnswer extends AccountAnswer {
  gain: number
  day: number
}
export const readCheckinAnswer = record<CheckinAnswer>({
  account: required(orNull(readAccount)),
  gain: required(number),
  day: required(number),
})

/** A list the answer does not give leaves the one the page holds. */
export interface LedgerAnswer {
  entries?: LedgerEntry[]
  orders?: Order[]
}
export const readLedgerAnswer = record<LedgerAnswer>({
  entries: optional(listOf(readLedgerEntry)),
  orders: optional(listOf(readOrder)),
})

/** Whether the table is taken is for the pricing rules to decide. */
export interface PricingAnswer {
  rows: PriceRow[]
  groupRatio?: number
  usdCny?: number
  updatedAt: string
}
export const readPricingAnswer = record<PricingAnswer>({
  rows: optional(listOf(readPriceRow), []),
  groupRatio: optional(number),
  usdCny: optional(number),
  updatedAt: optional(text, ''),
})

export interface CardSettings {
  price?: number
  days?: number
  bonus?: number
}

export interface DesktopReleaseSettings {
  latestVersion?: string
  minVersion?: string
  updateNote?: string
  updateUrl?: string
}

/** The operational settings, each present only in its kind; the catalogue decides what it takes. */
export interface OpsAnswer {
  signupBonus?: number
  inviteBonus?: number
  inviteRebate?: number
  zhBonus?: number
  tools?: Record<string, boolean>
  checkinCycle?: number[]
  plusAt?: number
  cards?: Record<string, CardSettings>
  tierModels?: Record<string, string[]>
  desktop?: DesktopReleaseSettings
}
export const readOpsAnswer = record<OpsAnswer>({
  signupBonus: optional(number),
  inviteBonus: optional(number),
  inviteRebate: optional(number),
  zhBonus: optional(number),
  tools: optional(entriesOf(flag)),
  checkinCycle: optional(allOf(number)),
  plusAt: optional(number),
  cards: optional(entriesOf(record<CardSettings>({ price: optional(number), days: optional(number), bonus: optional(number) }))),
  tierModels: optional(entriesOf(allOf(text))),
  desktop: optional(
    record<DesktopReleaseSettings>({
      latestVersion: optional(filledText),
      minVersion: optional(filledText),
      updateNote: optional(filledText),
      updateUrl: optional(filledText),
    }),
  ),
})

export interface MirrorAnswer {
  version?: string
  size?: { x64?: number }
}
export const readMirrorAnswer = record<MirrorAnswer>({
  version: optional(filledText),
  size: optional(record<{ x64?: number }>({ x64: optional(number) })),
})

export interface EmailCodeAnswer {
  required: boolean
}
export const readEmailCodeAnswer = record<EmailCodeAnswer>({ required: optional(flag, false) })

export interface RewardAnswer extends AccountAnswer {
  granted: number
}
export const readRewardAnswer = record<RewardAnswer>({ account: required(orNull(readAccount)), granted: optional(number, 0) })

export interface EndpointTest {
  ok: boolean
  ms?: number
  modelFound?: boolean
  error?: string
}
const readEndpointFields = record<EndpointTest>({ ok: required(flag), ms: optional(number), modelFound: optional(flag), error: optional(text) })
/** A test that went through says how long it took. */
export const readEndpointTest: Reader<EndpointTest> = (value) => {
  const test = readEndpointFields(value)
  return test && (!test.ok || test.ms !== undefined) ? test : undefined
}

export interface ClientEndpoint {
  baseUrl: string
  model: string
}
export interface ClientConfigAnswer {
  apiKey: string
  tools: Partial<Record<ClientId, ClientEndpoint>>
}
export const readClientConfigAnswer = record<ClientConfigAnswer>({
  apiKey: required(text),
  tools: optional(entriesOf(record<ClientEndpoint>({ baseUrl: required(text), model: required(text) })), {}),
})

export interface RedeemAnswer {
  grant: Grant
}
export const readRedeemAnswer = record<RedeemAnswer>({ grant: required(readGrant) })
