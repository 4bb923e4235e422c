import { compareAppVersions } from '../lib/versions'
import type { DesktopReleaseSettings } from '../service/answers'

/** The desktop application's release, the `desktop` record of the operational settings. */
export type DesktopRelease = DesktopReleaseSettings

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
