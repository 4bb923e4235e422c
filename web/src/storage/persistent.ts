import { persistentKey, type PersistentName } from './keys'

/** The part of the web view's storage the page uses; reading or writing may throw. */
export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>

/** The origin's local storage, or null where the web view refuses access to it. */
export function pageStorage(): Storage | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/**
 * The stored value of `name`, or `fallback` when nothing usable is stored. When both are
 * objects the stored fields are laid over the fallback's one level deep, so a field added
 * to a default reaches users whose stored value predates it.
 */
export function loadPersistent<T>(store: KeyValueStore | null, name: PersistentName, fallback: T): T {
  try {
    const text = store?.getItem(persistentKey(name))
    if (!text) return fallback
    const stored: unknown = JSON.parse(text)
    if (isPlainObject(stored) && isPlainObject(fallback)) return { ...fallback, ...stored } as T
    return stored as T
  } catch {
    return fallback
  }
}

/** Stores `value` under `name`; a full or unavailable storage keeps it in memory only. */
export function savePersistent(store: KeyValueStore | null, name: PersistentName, value: unknown): void {
  try {
    store?.setItem(persistentKey(name), JSON.stringify(value))
  } catch {
    // The value lives on in memory.
  }
}
