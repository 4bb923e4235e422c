import { useMemo, useState } from 'react'
import { pageStorage } from '../storage/persistent'
import { createUpdateAction } from './action'
import type { Updater } from './updater'

export interface SelfUpdate {
  /** null while no update runs, else 0 to 100. */
  progress: number | null
  start: () => void
}

/** The update action with its displayed progress, for the controls that start it. */
export function useSelfUpdate(
  updater: Updater | undefined,
  showToast: (text: string, durationMs: number) => void,
): SelfUpdate {
  const [progress, setProgress] = useState<number | null>(null)
  const start = useMemo(() => {
    if (!updater) return () => {}
    const action = createUpdateAction({ updater, setProgress, showToast, store: pageStorage() })
    return () => void action()
  }, [updater, showToast])
  return { progress, start }
}
