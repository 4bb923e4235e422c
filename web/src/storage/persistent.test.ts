import { describe, expect, it } from 'vitest'
import { loadPersistent, savePersistent, type KeyValueStore } from './persistent'

function memoryStore(entries: Record<string, string> = {}): KeyValueStore & { entries: Record<string, string> } {
  return {
    entries,
    getItem: (key) => entries[key] ?? null,
    setItem: (key, value) => void (entries[key] = value),
  }
}

const failingStore: KeyValueStore = {
  getItem: () => {
    throw new Error('SecurityError')
  },
  setItem: () => {
    throw new Error('QuotaExceededError')
  },
}

const methodDefault = { codex: 'sub', claude: 'sub', workbuddy: 'sub' }

describe('loadPersistent', () => {
  it.each<[string, string | undefined, unknown, unknown]>([
    ['missing: the default', undefined, methodDefault, methodDefault],
    ['empty text: the default', '', 'basic', 'basic'],
    ['not JSON: the default', '{broken', methodDefault, methodDefault],
    ['a stored object over an object default', '{"codex":"official"}', methodDefault, { codex: 'official', claude: 'sub', workbuddy: 'sub' }],
    ['stored fields the default lacks are kept', '{"codex":"api","qoder":"sub"}', methodDefault, { codex: 'api', claude: 'sub', workbuddy: 'sub', qoder: 'sub' }],
    ['nested objects are not merged', '{"a":{"x":1}}', { a: { x: 0, y: 0 }, b: 1 }, { a: { x: 1 }, b: 1 }],
    ['a list for an object default is taken as the list', '["codex"]', methodDefault, ['codex']],
    ['an object for a list default is taken as the object', '{"a":1}', [], { a: 1 }],
    ['null for an object default is taken as null', 'null', methodDefault, null],
    ['an object for a null default is taken unchanged', '{"id":1}', null, { id: 1 }],
    ['a stored false wins over a true default', 'false', true, false],
    ['a stored text', '"advanced"', 'basic', 'advanced'],
  ])('%s', (_case, stored, fallback, expected) => {
    const store = memoryStore(stored === undefined ? {} : { 'tv:method': stored })
    expect(loadPersistent(store, 'method', fallback)).toEqual(expected)
  })

  it('gives the default when the storage cannot be read or is not there', () => {
    expect(loadPersistent(failingStore, 'dark', false)).toBe(false)
    expect(loadPersistent(null, 'dark', true)).toBe(true)
  })

  it('never hands out the default object itself', () => {
    const loaded = loadPersistent(memoryStore({ 'tv:method': '{}' }), 'method', methodDefault)
    expect(loaded).toEqual(methodDefault)
    expect(loaded).not.toBe(methodDefault)
  })
})

describe('savePersistent', () => {
  it('writes the JSON text under "tv:" and the name', () => {
    const store = memoryStore()
    savePersistent(store, 'selModel', { codex: 'gpt-6-sol' })
    savePersistent(store, 'dark', true)
    expect(store.entries).toEqual({ 'tv:selModel': '{"codex":"gpt-6-sol"}', 'tv:dark': 'true' })
  })

  it('swallows a failed write', () => {
    expect(() => savePersistent(failingStore, 'dark', true)).not.toThrow()
    expect(() => savePersistent(null, 'dark', true)).not.toThrow()
  })
})
