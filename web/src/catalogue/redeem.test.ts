import { describe, expect, it } from 'vitest'
import { codeFieldText, codeFromClipboard, codeToRedeem } from './redeem'

describe('redeem codes', () => {
  it.each([
    ['  tv-demo-topup-0050 \n', 'TV-DEMO-TOPUP-0050'],
    ['订单 1024 的兑换码：TV-AB12-CD34，请妥善保存', 'TV-AB12-CD34'],
    ['TV-ABC', null],
    ['XTV-ABCD-1234', null],
    ['没有兑换码', null],
  ])('finds in the clipboard text %j the code %s', (text, code) => {
    expect(codeFromClipboard(text)).toBe(code)
  })

  it.each([
    [' TV-AB 12\tCD ', 'TV-AB12CD'],
    ['TV-' + 'X'.repeat(37), 'TV-' + 'X'.repeat(29)],
  ])('keeps of the typed %j in the field %j', (typed, kept) => {
    expect(codeFieldText(typed)).toBe(kept)
  })

  it.each([
    ['tv-demo-topup-0050', 'TV-DEMO-TOPUP-0050'],
    ['ABCDEF', 'ABCDEF'],
    ['TV-01', null],
    ['TV_DEMO_0050', null],
  ])('sends for the field %s the code %s', (field, code) => {
    expect(codeToRedeem(field)).toBe(code)
  })
})
