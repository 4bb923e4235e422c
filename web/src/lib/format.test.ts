import { describe, expect, it } from 'vitest'
import { formatCost, formatPoints, maskKey, runClock } from './format'

describe('maskKey', () => {
  it.each([
    [null, '—'],
    ['', '—'],
    ['sk-12345678', '••••'],
    ['sk-123456789', 'sk-1234••••6789'],
    ['sk-tavo-0123456789abcdef', 'sk-tavo••••cdef'],
  ])('shows %s as %s', (key, shown) => {
    expect(maskKey(key)).toBe(shown)
  })
})

describe('runClock', () => {
  it.each([
    [0, '00:00'],
    [-5_000, '00:00'],
    [5_999, '00:05'],
    [(12 * 60 + 5) * 1000, '12:05'],
    [(125 * 60 + 1) * 1000, '125:01'],
  ])('reads %d ms as %s', (elapsed, shown) => {
    expect(runClock(1_000_000, 1_000_000 + elapsed)).toBe(shown)
  })
})

describe('points and costs', () => {
  it.each([
    [12345.678, '12,345.68'],
    [20, '20'],
    [0.5, '0.5'],
  ])('groups %d as %s', (value, shown) => {
    expect(formatPoints(value)).toBe(shown)
  })

  it.each([
    [0, '0.000'],
    [0.0042, '0.004'],
    [0.01, '0.01'],
    [1.256, '1.26'],
  ])('writes a cost of %d as %s', (cost, shown) => {
    expect(formatCost(cost)).toBe(shown)
  })
})
