import { describe, expect, it } from 'vitest'
import type { DownloadEvent } from '../shell/updater'
import { DownloadProgress } from './progress'

const started = (contentLength?: number | null): DownloadEvent => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } })
const piece = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } })
const finished: DownloadEvent = { event: 'Finished', data: {} }

const MB = 1_048_576

describe('DownloadProgress', () => {
  it.each<[string, DownloadEvent[], number[]]>([
    ['stops at 99 until Finished', [started(1000), piece(995), piece(5), finished], [0, 99, 99, 100]],
    ['rounds to the nearest whole percent', [started(1000), piece(4), piece(1), piece(500)], [0, 0, 1, 51]],
    ['reports 0 for every piece without a length', [started(), piece(500), piece(5000)], [0, 0, 0]],
    ['treats a null length as unknown', [started(null), piece(10)], [0, 0]],
    ['treats a zero length as unknown', [started(0), piece(10), finished], [0, 0, 100]],
  ])('%s', (_case, events, reported) => {
    const progress = new DownloadProgress()
    expect(events.map((event) => progress.onEvent(event))).toEqual(reported)
  })

  it.each<[string, DownloadEvent[], unknown, string]>([
    [
      'names received and expected megabytes',
      [started(20 * MB), piece(3 * MB), piece(MB / 2)],
      '签名校验失败',
      '下载或安装失败：签名校验失败（已下载 4MB/20MB）',
    ],
    ['leaves out the expected part when the size is unknown', [started(), piece(MB)], 'network down', '下载或安装失败：network down（已下载 1MB）'],
    ['before any event', [], new Error('refused'), '下载或安装失败：refused（已下载 0MB）'],
    ['rounds down under half a megabyte', [started(MB * 2), piece(MB / 2 - 1)], 'x', '下载或安装失败：x（已下载 0MB/2MB）'],
  ])('failure message %s', (_case, events, reason, message) => {
    const progress = new DownloadProgress()
    for (const event of events) progress.onEvent(event)
    expect(progress.failureMessage(reason)).toBe(message)
  })
})
