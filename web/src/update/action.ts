import { toError } from '../lib/errors'
import { directKeys } from '../storage/keys'
import type { KeyValueStore } from '../storage/persistent'
import { stalledProgress, type Updater } from './updater'

export const stalledMessage = '下载长时间没有进度，请检查网络后重试，或到官网下载安装包'
const failureToastMs = 6_000

export interface UpdateActionOptions {
  updater: Updater
  /** The displayed progress: null while idle, else 0 to 100. */
  setProgress: (progress: number | null) => void
  showToast: (text: string, durationMs: number) => void
  store: KeyValueStore | null
  now?: () => Date
}

/**
 * Runs one update and settles when the attempt is over: a stall ends it at once as a
 * failure, and whatever the still-running download does afterwards is ignored.
 */
function runAttempt(updater: Updater, onProgress: (percent: number) => void): Promise<void> {
  return new Promise((resolve, reject) => {
    let over = false
    const fail = (reason: unknown) => {
      if (over) return
      over = true
      reject(reason)
    }
    updater
      .install((value) => {
        if (over) return
        if (value === stalledProgress) fail(new Error(stalledMessage))
        else onProgress(value)
      })
      .then(() => {
        over = true
        resolve()
      }, fail)
  })
}

function recordFailure(store: KeyValueStore | null, at: Date, message: string): void {
  try {
    store?.setItem(directKeys.lastUpdateError, `${at.toISOString()} ${message}`)
  } catch {
    // Only a record for later diagnosis; the toast has told the user.
  }
}

/**
 * The update action the views' update controls start. Starting it while an update runs
 * does nothing. On success the application restarts, so nothing follows.
 */
export function createUpdateAction({ updater, setProgress, showToast, store, now = () => new Date() }: UpdateActionOptions) {
  let running = false
  return async function startUpdate(): Promise<void> {
    if (running) return
    running = true
    setProgress(0)
    try {
      await runAttempt(updater, setProgress)
    } catch (reason) {
      const message = toError(reason).message
      running = false
      setProgress(null)
      recordFailure(store, now(), message)
      showToast(`更新失败：${message}`, failureToastMs)
    }
  }
}
