/**
 * Every key the page keeps in local storage. Persistent state values live under "tv:" and
 * their name; the direct keys are written by their owners in their own forms.
 */

export const persistentNames = [
  'edition',
  'dark',
  'collapsed',
  'tool',
  'method',
  'onboarded',
  'selModel',
  'api',
  'configured',
  'accounts',
  'active',
  'user',
  'points',
  'serverPaid',
  'subscribed',
  'subPlan',
  'subExpire',
  'setup',
] as const

export type PersistentName = (typeof persistentNames)[number]

export function persistentKey(name: PersistentName): string {
  return `tv:${name}`
}

export const directKeys = {
  /** The web application service's session token, as plain text. */
  session: 'tv.session',
  /** JSON list of dismissed announcement ids, at most 50. */
  dismissed: 'tv.dismissed',
  /** JSON object {at, data}: the cached model prices. */
  pricing: 'tv-pricing',
  /** Plain text: an ISO-8601 time, a blank and the message of the last failed self-update. */
  lastUpdateError: 'tv:lastUpdateError',
} as const
