import { describe, expect, it } from 'vitest'
import { textModels } from './models'
import { readPricingAnswer } from '../service/answers'
import { bandRow, builtInPrices, loadPrices, modelPrice, pointsOf, priceSourceText, pricedModel, takePricing, type ContextBand, type PriceTable, type PricingTab } from './pricing'

const prices = builtInPrices()
const points = (model: string, band: ContextBand, kind: 'p' | 'c' | 'cr' | 'cc') => pointsOf(prices, bandRow(prices, model, band)?.usd[kind])

describe('the built-in prices', () => {
  it('turn a dollar into 1.46 points', () => {
    expect(prices.pointsPerDollar).toBe(1.46)
  })

  it.each([
    ['gpt-6-sol', 'low', 'c', 14.6],
    ['gpt-6-sol', 'low', 'p', 3.212],
    ['gpt-6-sol', 'low', 'cc', null],
    ['gpt-6-sol', 'high', 'c', 21.9],
    ['deepseek-v4.1-flash', 'high', 'c', 1.752],
    ['gpt-5.6-terra', 'low', 'cc', 4.5625],
  ] as const)('price %s in the %s band, %s, at %s points', (model, band, kind, expected) => {
    expect(points(model, band, kind)).toBe(expected)
  })

  it('give the model picker the lower band, and the whole families the price of gpt-6-sol', () => {
    expect(modelPrice(prices, 'gpt-6-astra')).toEqual({ input: 14.6, output: 73 })
    expect(modelPrice(prices, 'Claude Code 全模型')).toEqual({ input: 3.212, output: 14.6 })
    expect(modelPrice(prices, 'unknown')).toEqual({ input: 0, output: 0 })
  })
})

describe('the tier tabs', () => {
  it.each([
    ['free', ['deepseek-v4.1-flash', 'deepseek-v4.1-flash', 'deepseek-v4.1-flash', 'deepseek-v4.1-flash', 'deepseek-v4.1-flash', 'deepseek-v4.1-flash', 'deepseek-v4.1-flash', 'deepseek-v4.1-flash']],
    ['go', [...textModels.slice(0, 7), 'gpt-6.1-sol']],
    ['plus', textModels],
    ['pro', textModels],
  ] as const)('price the text models on %s as %j', (tab, priced) => {
    expect(textModels.map((model) => pricedModel(tab as PricingTab, model))).toEqual(priced)
  })
})

/** A reply as the service client hands it over. */
const read = (answer: unknown) => readPricingAnswer(answer)!

describe('a reply of the service', () => {
  const reply = { rows: [{ model: 'gpt-6-sol', segment: '全部', usd: { c: 10 } }], groupRatio: 0.5, usdCny: 7, updatedAt: '2026-12-01T08:00:00Z' }

  it.each<[string, unknown, number | null]>([
    ['a usable reply', reply, 3.5],
    ['a ratio of 0', { ...reply, groupRatio: 0 }, null],
    ['an empty list of rows', { ...reply, rows: [] }, null],
    ['no rate', { rows: reply.rows, groupRatio: 0.5 }, null],
    ['rows that are not price rows', { ...reply, rows: [null, { model: 'gpt-6-sol', usd: { c: 10 } }] }, null],
    ['a rate given as text', { ...reply, usdCny: '7' }, null],
  ])('takes %s', (_, answer, pointsPerDollar) => {
    expect(takePricing(read(answer))?.pointsPerDollar ?? null).toBe(pointsPerDollar)
  })

  function loadWith(cache: string | null, answer: unknown, ageMinutes = 0) {
    const now = 1_800_000_000_000
    const stored = new Map<string, string>()
    if (cache !== null) stored.set('tv-pricing', cache.replace('"AT"', String(now - ageMinutes * 60_000)))
    const store = { getItem: (key: string) => stored.get(key) ?? null, setItem: (key: string, value: string) => void stored.set(key, value) }
    const applied: PriceTable[] = []
    let requests = 0
    const done = loadPrices({
      store,
      fetchPricing: async () => {
        requests++
        return read(answer)
      },
      apply: (table) => applied.push(table),
      now: () => now,
    })
    return done.then(() => ({ applied: applied.map((table) => table.pointsPerDollar), requests, stored: stored.get('tv-pricing') }))
  }
  const cached = JSON.stringify({ at: 'AT', data: { ...reply, groupRatio: 0.2 } })

  it.each([
    ['a cache of 59 minutes is used without a request', cached, 59, [1.4], 0],
    ['a cache of 61 minutes is applied, then the fresh reply', cached, 61, [1.4, 3.5], 1],
    ['an unreadable cache is passed over', '{not json', 0, [3.5], 1],
    ['a fresh cache of rows that are not price rows is passed over', JSON.stringify({ at: 'AT', data: { ...reply, rows: [null] } }), 0, [3.5], 1],
    ['no cache asks the service', null, 0, [3.5], 1],
  ])('%s', async (_, cache, age, applied, requests) => {
    const outcome = await loadWith(cache, reply, age)
    expect(outcome.applied).toEqual(applied)
    expect(outcome.requests).toBe(requests)
  })

  it('caches a taken reply with its time and leaves an ignored one out', async () => {
    expect(JSON.parse((await loadWith(null, reply)).stored!)).toEqual({ at: 1_800_000_000_000, data: reply })
    for (const malformed of [{ ...reply, groupRatio: 0 }, { ...reply, rows: [null] }]) {
      expect(await loadWith(null, malformed)).toMatchObject({ applied: [], stored: undefined })
    }
  })
})

describe('the source at the end of the footnote', () => {
  const served = (updatedAt?: string) => takePricing(read({ rows: [{ model: 'gpt-6-sol', segment: '全部', usd: { c: 10 } }], groupRatio: 0.5, usdCny: 7, updatedAt }))!

  // A time without an offset is local, so the expected text holds in every time zone.
  it.each([
    ['the built-in table', builtInPrices(), ' · 内置价格'],
    ['a service table with its time', served('2026-12-01T20:05:09'), ' · 实时价格，更新于 2026/12/1 20:05:09'],
    ['a service table without a time', served(), ' · 实时价格'],
    ['a service table with an unreadable time', served('soon'), ' · 实时价格'],
  ])('names %s', (_, table, text) => {
    expect(priceSourceText(table)).toBe(text)
  })
})
