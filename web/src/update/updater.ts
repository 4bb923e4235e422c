import type * as ShellProcess from '../shell/process'
import type * as ShellUpdater from '../shell/updater'
import { DownloadProgress } from './progress'

/** What the views learn of an offered version. */
export interface UpdateOffer {
  version: string
  notes: string
  date: string | null
}

/** Reported through the progress callback when the download stopped moving. */
export const stalledProgress = -1

/** The `updater` of the desktop object. */
export interface Updater {
  check(): Promise<UpdateOffer | null>
  /** Runs one complete update; reports 0 to 100, or `stalledProgress` once. */
  install(onProgress: (value: number) => void): Promise<void>
}

export interface UpdaterOptions {
  loadUpdater: () => Promise<Pick<typeof ShellUpdater, 'check'>>
  loadProcess: () => Promise<Pick<typeof ShellProcess, 'restart'>>
  reload: () => void
}

const watchdogPeriodMs = 5_000
const stallAfterMs = 30_000

export function createUpdater({ loadUpdater, loadProcess, reload }: UpdaterOptions): Updater {
  return {
    async check() {
      const update = await (await loadUpdater()).check()
      return update ? { version: update.version, notes: update.notes, date: update.date } : null
    },

    async install(onProgress) {
      const update = await (await loadUpdater()).check()
      if (!update) throw new Error('服务器没返回可用更新')

      const progress = new DownloadProgress()
      let lastEventAt = Date.now()
      let stalled = false
      const watchdog = setInterval(() => {
        if (Date.now() - lastEventAt <= stallAfterMs) return
        clearInterval(watchdog)
        stalled = true
        onProgress(stalledProgress)
      }, watchdogPeriodMs)

      try {
        await update.downloadAndInstall((event) => {
          lastEventAt = Date.now()
          const percent = progress.onEvent(event)
          if (!stalled) onProgress(percent)
        })
      } catch (reason) {
        throw new Error(progress.failureMessage(reason))
      } finally {
        clearInterval(watchdog)
      }

      // The user was told this attempt failed; an install that completes afterwards waits
      // for the next start instead of restarting the application unasked.
      if (stalled) return
      try {
        await (await loadProcess()).restart()
      } catch {
        reload()
      }
    },
  }
}
