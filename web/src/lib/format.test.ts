import { describe, expect, it } from 'vitest'
import { formatCost, formatPoints, formatPrice, maskEmail, maskKey, moneyText, monthDay, runClock, shortDate } from './format'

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

describe('maskEmail', () => {
  it.each([
    ['lin@example.cn', 'li***@example.cn'],
    ['linxiaoming@example.cn', 'li***@example.cn'],
    ['l@example.cn', 'l***@example.cn'],
    ['', '未绑定'],
  ])('shows %s as %s', (email, shown) => {
    expect(maskEmail(email)).toBe(shown)
  })
})

describe('money, prices and dates', () => {
  it.each([
    [59, '59'],
    [236.6, '236.6'],
    [1.9, '1.9'],
    [0, '0'],
  ])('writes %d yuan as %s', (value, shown) => {
    expect(moneyText(value)).toBe(shown)
  })

  it.each([
    [3.212, '3.212'],
    [14.6, '14.6'],
    [1460, '1,460'],
    [0.43800001, '0.438'],
  ])('writes a price of %d points as %s', (value, shown) => {
    expect(formatPrice(value)).toBe(shown)
  })

  it.each([
    ['2026-03-05', '03.05'],
    ['2026-12-14 09:30', '12.14 09:30'],
  ])('shortens %s to %s', (date, shown) => {
    expect(shortDate(date)).toBe(shown)
  })

  it('writes month and day of a local time with two digits each', () => {
    expect(monthDay(new Date(2026, 2, 5, 23, 59))).toBe('03.05')
  })
})
