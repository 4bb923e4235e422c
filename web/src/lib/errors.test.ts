import { describe, expect, it } from 'vitest'
import { toError } from './errors'

describe('toError', () => {
  it('passes an Error through unchanged', () => {
    const error = new TypeError('boom')
    expect(toError(error)).toBe(error)
  })

  const cycle: Record<string, unknown> = {}
  cycle.self = cycle

  it.each([
    ['a native text', '当前汉化功能仅支持 Windows。', '当前汉化功能仅支持 Windows。'],
    ['an empty text', '', ''],
    ['a non-empty object, as JSON', { code: 7, reason: 'x' }, '{"code":7,"reason":"x"}'],
    ['an empty object, as its text form', {}, '[object Object]'],
    ['a list, as JSON', [1, 'a'], '[1,"a"]'],
    ['a number', 42, '42'],
    ['null', null, 'null'],
    ['undefined, which has no JSON', undefined, 'undefined'],
    ['a cyclic object, as its text form', cycle, '[object Object]'],
  ])('turns %s into an Error', (_case, reason, message) => {
    const error = toError(reason)
    expect(error).toBeInstanceOf(Error)
    expect(error.message).toBe(message)
  })
})
