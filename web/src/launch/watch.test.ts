import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { watchRun, type RunEnd } from './watch'

beforeEach(() => vi.useFakeTimers({ now: 0 }))
afterEach(() => vi.useRealTimers())

/** A watch over scripted answers of isRunning: true, false, or an Error for a failed ask. */
function watch(answers: Array<boolean | Error>, fallback: boolean | Error = false) {
  const ends: Array<[RunEnd, number]> = []
  let asks = 0
  const stop = watchRun({
    launchedAt: 0,
    isRunning: async () => {
      const answer = answers[asks++] ?? fallback
      if (answer instanceof Error) throw answer
      return answer
    },
    onEnded: (end) => ends.push([end, Date.now()]),
  })
  return { ends, asks: () => asks, stop }
}

describe('watchRun', () => {
  it('first asks about 6 seconds after the launch, then every 3 seconds', async () => {
    const run = watch([], true)
    await vi.advanceTimersByTimeAsync(5_999)
    expect(run.asks()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(run.asks()).toBe(1)
    await vi.advanceTimersByTimeAsync(9_000)
    expect(run.asks()).toBe(4)
    run.stop()
  })

  it('ends a tool never seen running on the 20th miss, about 63 seconds after the launch', async () => {
    const run = watch([])
    await vi.advanceTimersByTimeAsync(62_999)
    expect(run.ends).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(run.ends).toEqual([['never-started', 63_000]])
    run.stop()
  })

  it('reports a tool closed on the second miss in a row after it ran', async () => {
    const run = watch([true, false, true, false, false])
    await vi.advanceTimersByTimeAsync(15_000)
    expect(run.ends).toEqual([])
    await vi.advanceTimersByTimeAsync(3_000)
    expect(run.ends).toEqual([['closed', 18_000]])
    run.stop()
  })

  it('counts a failed ask for nothing', async () => {
    const run = watch([true, false, new Error('busy'), new Error('busy'), false])
    await vi.advanceTimersByTimeAsync(18_000)
    expect(run.ends).toEqual([['closed', 18_000]])
    run.stop()
  })

  it('asks nothing more once stopped', async () => {
    const run = watch([])
    await vi.advanceTimersByTimeAsync(6_000)
    run.stop()
    await vi.advanceTimersByTimeAsync(120_000)
    expect(run.asks()).toBe(1)
    expect(run.ends).toEqual([])
  })
})
