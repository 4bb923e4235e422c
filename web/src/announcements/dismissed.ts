import { directKeys } from '../storage/keys'
import type { KeyValueStore } from '../storage/persistent'

/** How many dismissals are remembered: the last ones win. */
export const dismissedLimit = 50

/** The dismissed entry keys; a missing, broken or unreadable list counts as empty. */
export function readDismissed(store: KeyValueStore | null): string[] {
  try {
    const stored: unknown = JSON.parse(store?.getItem(directKeys.dismissed) ?? '[]')
    return Array.isArray(stored) ? stored.filter((key): key is string => typeof key === 'string') : []
  } catch {
    return []
  }
}

/** The list with `key` dismissed last, cut to the newest `dismissedLimit`. */
export function withDismissed(dismissed: readonly string[], key: string): string[] {
  return [...dismissed.filter((entry) => entry !== key), key].slice(-dismissedLimit)
}

/** Stores the list; a full or unavailable storage keeps it for this page only. */
export function writeDismissed(store: KeyValueStore | null, dismissed: readonly string[]): void {
  try {
    store?.setItem(directKeys.dismissed, JSON.stringify(dismissed))
  } catch {
    // The dismissal holds until the page ends.
  }
}
