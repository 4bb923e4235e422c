export const watchIntervalMs = 3_000
export const watchGraceMs = 5_000
const missesBeforeNeverStarted = 20
const missesBeforeClosed = 2

export type RunEnd = 'never-started' | 'closed'

export interface RunWatchOptions {
  launchedAt: number
  isRunning: () => Promise<boolean>
  onEnded: (end: RunEnd) => void
  now?: () => number
}

/**
 * Notices when a launched tool has gone: asks every 3 seconds from 5 seconds after the
 * launch. A tool never seen running ends after 20 misses; one seen running ends on the
 * second miss in a row. A failed ask counts for nothing. Answers the stop function.
 */
export function watchRun({ launchedAt, isRunning, onEnded, now = Date.now }: RunWatchOptions): () => void {
  let seen = false
  let misses = 0
  let stopped = false
  const timer = setInterval(() => {
    if (now() - launchedAt < watchGraceMs) return
    isRunning().then(
      (running) => {
        if (stopped) return
        if (running) {
          seen = true
          misses = 0
          return
        }
        misses += 1
        if (misses >= (seen ? missesBeforeClosed : missesBeforeNeverStarted)) {
          misses = 0
          onEnded(seen ? 'closed' : 'never-started')
        }
      },
      () => {},
    )
  }, watchIntervalMs)
  return () => {
    stopped = true
    clearInterval(timer)
  }
}
