/**
 * The records of the web application service's answers, as far as the page reads them, and
 * how each is read. A record that lacks what its views need reads as none; a field that may
 * be missing falls back.
 */
import { flag, identifier, number, optional, record, required, text } from './read'

export interface Account {
  id: string
  nickname: string
  email: string
  since: string
  points: number
  totalPaid: number
  streak: number
  checkedToday: boolean
  inviteCode: string
  subPlan: string
  subExpire: string
  apiKey: string
  apiBase: string
  gatewayError: string
}

export const readAccount = record<Account>({
  id: required(identifier),
  nickname: optional(text, ''),
  email: optional(text, ''),
  since: optional(text, ''),
  points: required(number),
  totalPaid: optional(number, 0),
  streak: optional(number, 0),
  checkedToday: optional(flag, false),
  inviteCode: optional(text, ''),
  subPlan: optional(text, ''),
  subExpire: optional(text, ''),
  apiKey: optional(text, ''),
  apiBase: optional(text, ''),
  gatewayError: optional(text, ''),
})

export interface Announcement {
  id: string
  updatedAt: string
  tone: string
  title: string
  body?: string
  linkUrl?: string
  linkText?: string
}

export const readAnnouncement = record<Announcement>({
  id: required(identifier),
  updatedAt: optional(identifier, ''),
  tone: optional(text, 'info'),
  title: required(text),
  body: optional(text),
  linkUrl: optional(text),
  linkText: optional(text),
})

export interface LedgerEntry {
  id: string
  text: string
  date: string
  delta: number
}

export const readLedgerEntry = record<LedgerEntry>({
  id: required(identifier),
  text: required(text),
  date: required(text),
  delta: required(number),
})

export interface Order {
  id: string
  planId: string
  method: string
  points: number
  amount: number
  date: string
}

export const readOrder = record<Order>({
  id: required(identifier),
  planId: required(text),
  method: optional(text, ''),
  points: optional(number, 0),
  amount: required(number),
  date: required(text),
})

export type PriceKind = 'p' | 'c' | 'cr' | 'cc' | 'img' | 'img_cr'

export interface PriceRow {
  model: string
  segment: string
  usd: Partial<Record<PriceKind, number>>
}

export const readPriceRow = record<PriceRow>({
  model: required(text),
  segment: required(text),
  usd: optional(
    record<PriceRow['usd']>({
      p: optional(number),
      c: optional(number),
      cr: optional(number),
      cc: optional(number),
      img: optional(number),
      img_cr: optional(number),
    }),
    {},
  ),
})

export interface Grant {
  kind: string
  planId: string
  amount: number
  bonus: number
}

export const readGrant = record<Grant>({
  kind: optional(text, ''),
  planId: required(text),
  amount: required(number),
  bonus: required(number),
})
