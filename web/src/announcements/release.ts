import { compareAppVersions } from '../lib/versions'

/** The desktop application's release, the `desktop` record of the operational settings. */
export interface DesktopRelease {
  latestVersion?: string
  minVersion?: string
  updateNote?: string
  updateUrl?: string
}

const releaseFields = ['latestVersion', 'minVersion', 'updateNote', 'updateUrl'] as const

/** The `desktop` record of an ops answer, its text fields only; none without one. */
export function desktopReleaseOf(ops: unknown): DesktopRelease | null {
  const desktop = (ops as { desktop?: unknown } | null)?.desktop
  if (typeof desktop !== 'object' || desktop === null || Array.isArray(desktop)) return null
  const release: DesktopRelease = {}
  for (const field of releaseFields) {
    const value = (desktop as Record<string, unknown>)[field]
    if (typeof value === 'string' && value !== '') release[field] = value
  }
  return release
}

export interface ReleaseStatus {
  /** A newer version than the running one is out. */
  updateAvailable: boolean
  /** The running version is below the minimum: the page is blocked until it is updated. */
  unsupported: boolean
}

/** How the running version `version` stands against the release (an empty version never does). */
export function releaseStatus(version: string, release: DesktopRelease | null): ReleaseStatus {
  const below = (other: string | undefined) => version !== '' && other !== undefined && compareAppVersions(version, other) < 0
  return { updateAvailable: below(release?.latestVersion), unsupported: below(release?.minVersion) }
}
