import { readPricingAnswer, type PricingAnswer } from '../service/answers'
import { isRecord } from '../service/read'
import type { PriceKind, PriceRow } from '../service/records'
import { directKeys } from '../storage/keys'
import type { KeyValueStore } from '../storage/persistent'
import { freeModel, tierModel, type TierId } from './offers'
import { pointsPerYuan } from './plans'

/** Where a price table came from: the page's own or the service's reply. */
export type PriceSource = 'built-in' | 'service'

/** Model prices in US dollars per million tokens and the rate that turns them into points. */
export interface PriceTable {
  rows: PriceRow[]
  groupRatio: number
  usdCny: number
  pointsPerDollar: number
  source: PriceSource
  /** The time the service gave with its table, as given; empty when none came. */
  updatedAt: string
}

const cacheLifetimeMs = 3_600_000

const round4 = (value: number) => Math.round(value * 10_000) / 10_000

function row(model: string, segment: string, usd: PriceRow['usd']): PriceRow {
  return { model, segment, usd }
}

function banded(model: string, low: PriceRow['usd'], high: PriceRow['usd']): PriceRow[] {
  return [row(model, '≤ 272K', low), row(model, '> 272K', high)]
}

const image = { p: 5, c: 30, cr: 1.25, img: 8, img_cr: 2 }
const builtInRows: PriceRow[] = [
  row('deepseek-v4.1-flash', '全部', { p: 0.3, c: 1.2, cr: 0.3 }),
  ...banded('gpt-5.6-luna', { p: 2.2, c: 10, cr: 0.2, cc: 2.2 }, { p: 4.4, c: 15, cr: 0.4, cc: 4.4 }),
  ...banded('gpt-5.6-terra', { p: 2.5, c: 15, cr: 2.5, cc: 3.125 }, { p: 5, c: 22.5, cr: 5, cc: 6.25 }),
  ...banded('gpt-5.6-sol', { p: 5, c: 30, cr: 5, cc: 6.25 }, { p: 10, c: 45, cr: 10, cc: 12.5 }),
  ...['gpt-6-luna', 'gpt-6-sol', 'gpt-6.1-sol'].flatMap((model) =>
    banded(model, { p: 2.2, c: 10, cr: 0.2 }, { p: 4.4, c: 15, cr: 0.4 }),
  ),
  ...banded('gpt-6-astra', { p: 10, c: 50, cr: 1, cc: 12.5 }, { p: 20, c: 75, cr: 2, cc: 25 }),
  row('gpt-image-2', '全部', image),
  row('gpt-image-2.5-flare', '全部', image),
  row('gpt-image-2.5-sunburst', '全部', image),
]

function table(rows: PriceRow[], groupRatio: number, usdCny: number, source: PriceSource, updatedAt: string): PriceTable {
  return { rows, groupRatio, usdCny, source, updatedAt, pointsPerDollar: round4(usdCny * groupRatio * pointsPerYuan) }
}

export function builtInPrices(): PriceTable {
  return table(builtInRows, 0.2, 7.3, 'built-in', '')
}

/** The service's table, when it is usable: well-formed rows present and both rates above 0. */
export function takePricing({ rows, groupRatio, usdCny, updatedAt }: PricingAnswer): PriceTable | null {
  if (rows.length === 0 || groupRatio === undefined || groupRatio <= 0 || usdCny === undefined || usdCny <= 0) return null
  return table(rows, groupRatio, usdCny, 'service', updatedAt)
}

/** The cached reply, read as the service's own would be; none when it is unreadable. */
function readCache(store: KeyValueStore | null): { at: unknown; data: PricingAnswer | undefined } | null {
  try {
    const cached: unknown = JSON.parse(store?.getItem(directKeys.pricing) ?? 'null')
    return isRecord(cached) ? { at: cached.at, data: readPricingAnswer(cached.data) } : null
  } catch {
    return null
  }
}

/** The end of the footnote: where the table came from and, when the service says, how recent it is. */
export function priceSourceText({ source, updatedAt }: Pick<PriceTable, 'source' | 'updatedAt'>): string {
  if (source === 'built-in') return ' · 内置价格'
  const updated = new Date(updatedAt)
  if (Number.isNaN(updated.getTime())) return ' · 实时价格'
  return ` · 实时价格，更新于 ${updated.toLocaleString('zh-CN', { hour12: false })}`
}

/** Points for a dollar price, or null when there is none. */
export function pointsOf(prices: PriceTable, usd: number | undefined): number | null {
  return usd === undefined ? null : round4(usd * prices.pointsPerDollar)
}

/** Input and output points per million tokens of a model, in its lower context band. */
export function modelPrice(prices: PriceTable, model: string): { input: number; output: number } {
  const priced = model.includes('全模型') ? 'gpt-6-sol' : model
  const found = prices.rows.find((entry) => entry.model === priced && !entry.segment.startsWith('>'))
  const points = (kind: PriceKind) => pointsOf(prices, found?.usd[kind]) ?? 0
  return { input: points('p'), output: points('c') }
}

/**
 * Loads the prices the way the advanced edition does: a cached table first, then the
 * service's when the cache is missing or older than an hour. Every failure keeps what is
 * in force; only a reply that is taken is cached.
 */
export async function loadPrices(options: {
  store: KeyValueStore | null
  fetchPricing: () => Promise<PricingAnswer>
  apply: (prices: PriceTable) => void
  now?: () => number
}): Promise<void> {
  const { store, fetchPricing, apply, now = Date.now } = options
  const cached = readCache(store)
  const cachedTable = cached?.data ? takePricing(cached.data) : null
  if (cachedTable) {
    apply(cachedTable)
    if (typeof cached?.at === 'number' && now() - cached.at < cacheLifetimeMs) return
  }
  try {
    const answer = await fetchPricing()
    const fresh = takePricing(answer)
    if (!fresh) return
    apply(fresh)
    try {
      store?.setItem(directKeys.pricing, JSON.stringify({ at: now(), data: answer }))
    } catch {
      // The table stays in force for this run.
    }
  } catch {
    // The table in force stays.
  }
}

/** The pricing view's tabs: each tier, and a Pro card. */
export type PricingTab = TierId | 'pro'
export type ContextBand = 'low' | 'high'

export const imageModels = ['gpt-image-2', 'gpt-image-2.5-flare', 'gpt-image-2.5-sunburst']

/** The model a tab bills `model` as; the free model is always itself. */
export function pricedModel(tab: PricingTab, model: string): string {
  return model === freeModel ? model : tierModel(tab, model)
}

/** The model's row in a context band: the band's own, one for all lengths, else its first. */
export function bandRow(prices: PriceTable, model: string, band: ContextBand): PriceRow | undefined {
  const rows = prices.rows.filter((entry) => entry.model === model)
  const excluded = band === 'high' ? '≤' : '>'
  return rows.find((entry) => !entry.segment.startsWith(excluded)) ?? rows[0]
}
