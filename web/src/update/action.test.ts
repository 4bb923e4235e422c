import { describe, expect, it, vi } from 'vitest'
import { createUpdateAction, stalledMessage } from './action'
import { stalledProgress, type Updater } from './updater'

/** An updater whose single install run is driven by the test. */
function drivenUpdater() {
  let report: (value: number) => void = () => {}
  let settle: { resolve: () => void; reject: (reason: unknown) => void } | undefined
  const updater: Updater = {
    check: async () => null,
    install: vi.fn(
      (onProgress: (value: number) => void) =>
        new Promise<void>((resolve, reject) => {
          report = onProgress
          settle = { resolve, reject }
        }),
    ),
  }
  return { updater, report: (value: number) => report(value), settle: () => settle! }
}

function actionOver(updater: Updater) {
  const progress: Array<number | null> = []
  const toasts: Array<[string, number]> = []
  const stored: Record<string, string> = {}
  const start = createUpdateAction({
    updater,
    setProgress: (value) => progress.push(value),
    showToast: (text, ms) => toasts.push([text, ms]),
    store: { getItem: (key) => stored[key] ?? null, setItem: (key, value) => void (stored[key] = value) },
    now: () => new Date('2026-12-16T04:00:00.000Z'),
  })
  return { start, progress, toasts, stored }
}

describe('the update action', () => {
  it('shows 0 at once, then each reported percentage', async () => {
    const driven = drivenUpdater()
    const action = actionOver(driven.updater)
    void action.start()
    driven.report(0)
    driven.report(57)
    driven.report(100)
    expect(action.progress).toEqual([0, 0, 57, 100])
  })

  it('does nothing while an update runs', async () => {
    const driven = drivenUpdater()
    const action = actionOver(driven.updater)
    void action.start()
    await action.start()
    expect(driven.updater.install).toHaveBeenCalledOnce()
    expect(action.progress).toEqual([0])
  })

  it('ends a stalled attempt at once as a failure and ignores the download afterwards', async () => {
    const driven = drivenUpdater()
    const action = actionOver(driven.updater)
    const attempt = action.start()
    driven.report(40)
    driven.report(stalledProgress)
    await attempt
    driven.report(90)
    driven.settle().resolve()
    expect(action.progress).toEqual([0, 40, null])
    expect(action.toasts).toEqual([[`更新失败：${stalledMessage}`, 6000]])
    expect(action.stored).toEqual({ 'tv:lastUpdateError': `2026-12-16T04:00:00.000Z ${stalledMessage}` })
  })

  it.each([
    ['a download failure', new Error('下载或安装失败：x（已下载 1MB）'), '下载或安装失败：x（已下载 1MB）'],
    ['a failed check as a native text', 'manifest unreachable', 'manifest unreachable'],
  ])('reports %s, records it and can be started again', async (_case, reason, message) => {
    const driven = drivenUpdater()
    const action = actionOver(driven.updater)
    const attempt = action.start()
    driven.settle().reject(reason)
    await attempt
    expect(action.progress).toEqual([0, null])
    expect(action.toasts).toEqual([[`更新失败：${message}`, 6000]])
    expect(action.stored['tv:lastUpdateError']).toBe(`2026-12-16T04:00:00.000Z ${message}`)

    void action.start()
    expect(driven.updater.install).toHaveBeenCalledTimes(2)
  })

  it('still shows the toast when the failure cannot be stored', async () => {
    const driven = drivenUpdater()
    const toasts: string[] = []
    const start = createUpdateAction({
      updater: driven.updater,
      setProgress: () => {},
      showToast: (text) => toasts.push(text),
      store: { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError') } },
    })
    const attempt = start()
    driven.settle().reject('x')
    await attempt
    expect(toasts).toEqual(['更新失败：x'])
  })
})
