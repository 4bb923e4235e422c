import { useCallback, useMemo, useState } from 'react'
import { releaseStatus, type DesktopRelease } from '../announcements/release'
import type { Service } from '../service/service'

/**
 * The desktop application's release as the operational settings last gave it, and how the
 * running `version` stands against it. The announcement bar asks for it each time it is made.
 */
export function useDesktopRelease(service: Service, version: string) {
  const [release, setRelease] = useState<DesktopRelease | null>(null)
  const load = useCallback(() => {
    service.ops().then(
      (ops) => setRelease(ops.desktop ?? null),
      () => setRelease(null),
    )
  }, [service])
  return useMemo(() => ({ release, ...releaseStatus(version, release), load }), [release, version, load])
}

export type DesktopReleaseState = ReturnType<typeof useDesktopRelease>
