/** The records of the web application service's answers, as far as the page reads them. */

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

export interface Announcement {
  id: string
  updatedAt: string
  tone: string
  title: string
  body?: string
  linkUrl?: string
  linkText?: string
}

export interface LedgerEntry {
  id: string
  text: string
  date: string
  delta: number
}

export interface Order {
  id: string
  planId: string
  method: string
  points: number
  amount: number
  date: string
}

export type PriceKind = 'p' | 'c' | 'cr' | 'cc' | 'img' | 'img_cr'

export interface PriceRow {
  model: string
  segment: string
  usd: Partial<Record<PriceKind, number>>
}

export interface Grant {
  kind: string
  planId: string
  amount: number
  bonus: number
}
