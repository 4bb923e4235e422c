/** Number and text forms the views share. */

const grouping = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 })

/** A balance with Chinese grouping and at most two decimals. */
export function formatPoints(value: number): string {
  return grouping.format(value)
}

/** A key shown without giving it away: short keys are hidden whole. */
export function maskKey(key: string | null | undefined): string {
  if (!key) return '—'
  if (key.length <= 11) return '••••'
  return `${key.slice(0, 7)}••••${key.slice(-4)}`
}

/** Whole seconds between two times as mm:ss, never below zero. */
export function runClock(startedAt: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - startedAt) / 1000))
  const pad = (value: number) => String(value).padStart(2, '0')
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`
}

/** The cost of a run: three decimals below 0.01, else two. */
export function formatCost(cost: number): string {
  return cost < 0.01 ? cost.toFixed(3) : cost.toFixed(2)
}
