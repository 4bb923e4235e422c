import { describe, expect, it } from 'vitest'
import { dismissedLimit, readDismissed, withDismissed, writeDismissed } from './dismissed'

function storeWith(text: string | null) {
  const values = new Map<string, string>()
  if (text !== null) values.set('tv.dismissed', text)
  return { getItem: (key: string) => values.get(key) ?? null, setItem: (key: string, value: string) => void values.set(key, value), values }
}

describe('the dismissal list', () => {
  it.each([
    ['nothing stored', null, []],
    ['a list', '["a:1","update:0.2.0"]', ['a:1', 'update:0.2.0']],
    ['text that is not JSON', '["a:1"', []],
    ['JSON that is not a list', '{"a":1}', []],
    ['a list with other values', '["a:1",2,null]', ['a:1']],
  ])('reads %s', (_, stored, expected) => {
    expect(readDismissed(storeWith(stored))).toEqual(expected)
  })

  it('reads an unavailable storage as empty and writes nothing there', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {
        throw new Error('full')
      },
    }
    expect(readDismissed(broken)).toEqual([])
    expect(() => writeDismissed(broken, ['a:1'])).not.toThrow()
    expect(readDismissed(null)).toEqual([])
  })

  it('keeps the last 50 dismissals, a repeated one moving to the end', () => {
    let list: string[] = []
    for (let index = 0; index < 60; index++) list = withDismissed(list, `n:${index}`)
    expect(list).toHaveLength(dismissedLimit)
    expect(list[0]).toBe('n:10')
    list = withDismissed(list, 'n:10')
    expect(list).toHaveLength(dismissedLimit)
    expect(list.at(-1)).toBe('n:10')
    expect(list[0]).toBe('n:11')

    const store = storeWith(null)
    writeDismissed(store, list)
    expect(readDismissed(store)).toEqual(list)
  })
})
