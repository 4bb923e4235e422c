import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DownloadEvent } from '../shell/updater'
import { createUpdater, stalledProgress } from './updater'

/** A shell self-update service whose download is driven by the test. */
function scriptedShell(offer: { version: string } | null = { version: '0.1.198' }) {
  let emit: (event: DownloadEvent) => void = () => {}
  let finish: (failure?: unknown) => void = () => {}
  const restart = vi.fn(async () => {})
  const reload = vi.fn()
  const update = offer && {
    version: offer.version,
    currentVersion: '0.1.197',
    notes: '',
    date: null,
    downloadAndInstall: (onEvent: (event: DownloadEvent) => void) =>
      new Promise<void>((resolve, reject) => {
        emit = onEvent
        finish = (failure) => (failure === undefined ? resolve() : reject(failure))
      }),
  }
  const updater = createUpdater({
    loadUpdater: async () => ({ check: async () => update as never }),
    loadProcess: async () => ({ restart }),
    reload,
  })
  return { updater, restart, reload, emit: (event: DownloadEvent) => emit(event), finish: (failure?: unknown) => finish(failure) }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('updater.check', () => {
  it('answers the offer or nothing', async () => {
    await expect(scriptedShell({ version: '0.2.0' }).updater.check()).resolves.toEqual({ version: '0.2.0', notes: '', date: null })
    await expect(scriptedShell(null).updater.check()).resolves.toBeNull()
  })
})

describe('updater.install', () => {
  it('fails when no update is offered any more', async () => {
    await expect(scriptedShell(null).updater.install(() => {})).rejects.toThrow('服务器没返回可用更新')
  })

  it('reports each event, then restarts the application', async () => {
    const shell = scriptedShell()
    const reported: number[] = []
    const run = shell.updater.install((value) => reported.push(value))
    await vi.advanceTimersByTimeAsync(0)
    shell.emit({ event: 'Started', data: { contentLength: 1000 } })
    shell.emit({ event: 'Progress', data: { chunkLength: 995 } })
    shell.emit({ event: 'Finished', data: {} })
    shell.finish()
    await run
    expect(reported).toEqual([0, 99, 100])
    expect(shell.restart).toHaveBeenCalledOnce()
    expect(shell.reload).not.toHaveBeenCalled()
  })

  it('reloads the page when the restart fails', async () => {
    const shell = scriptedShell()
    shell.restart.mockRejectedValueOnce('restart refused')
    const run = shell.updater.install(() => {})
    await vi.advanceTimersByTimeAsync(0)
    shell.finish()
    await run
    expect(shell.reload).toHaveBeenCalledOnce()
  })

  it('fails with the download message and does not restart', async () => {
    const shell = scriptedShell()
    const run = shell.updater.install(() => {})
    const failure = expect(run).rejects.toThrow('下载或安装失败：签名无效（已下载 0MB）')
    await vi.advanceTimersByTimeAsync(0)
    shell.emit({ event: 'Started', data: {} })
    shell.finish('签名无效')
    await failure
    expect(shell.restart).not.toHaveBeenCalled()
  })

  it('reports a stall once when no event came for more than 30 seconds', async () => {
    const shell = scriptedShell()
    const reported: number[] = []
    void shell.updater.install((value) => reported.push(value))
    await vi.advanceTimersByTimeAsync(0)
    shell.emit({ event: 'Started', data: { contentLength: 100 } })
    await vi.advanceTimersByTimeAsync(20_000)
    shell.emit({ event: 'Progress', data: { chunkLength: 10 } })
    // 30 s after the last event is not yet more than 30 s; the 5-second check after it is.
    await vi.advanceTimersByTimeAsync(30_000)
    expect(reported).toEqual([0, 10])
    await vi.advanceTimersByTimeAsync(5_000)
    expect(reported).toEqual([0, 10, stalledProgress])
    await vi.advanceTimersByTimeAsync(60_000)
    expect(reported).toEqual([0, 10, stalledProgress])
  })

  it('never restarts after a stall, even when the install completes later', async () => {
    const shell = scriptedShell()
    const reported: number[] = []
    const run = shell.updater.install((value) => reported.push(value))
    await vi.advanceTimersByTimeAsync(35_000)
    shell.emit({ event: 'Finished', data: {} })
    shell.finish()
    await run
    expect(reported).toEqual([stalledProgress])
    expect(shell.restart).not.toHaveBeenCalled()
    expect(shell.reload).not.toHaveBeenCalled()
  })

  it('stops the watchdog when the run ends', async () => {
    const shell = scriptedShell()
    const run = shell.updater.install(() => {})
    await vi.advanceTimersByTimeAsync(0)
    shell.finish('gone')
    await expect(run).rejects.toThrow()
    expect(vi.getTimerCount()).toBe(0)
  })
})
