/** Number and text forms the views share. */

const grouping = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 })
const priceGrouping = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 4 })

/** A balance with Chinese grouping and at most two decimals. */
export function formatPoints(value: number): string {
  return grouping.format(value)
}

/** Points per million tokens: Chinese grouping, at most four decimals. */
export function formatPrice(value: number): string {
  return priceGrouping.format(value)
}

/** Yuan as the shop writes them: whole amounts plain, others with one decimal (59, 236.6). */
export function moneyText(value: number): string {
  return Number.isInteger(value) ? String(value) : value.toFixed(1)
}

/** "2026-03-05 09:30" reads "03.05 09:30": the year goes and month and day join with a point. */
export function shortDate(date: string): string {
  return date.slice(5).replace('-', '.')
}

/** Month and day in local time, two digits each, joined by a point ("03.05"). */
export function monthDay(date: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0')
  return `${pad(date.getMonth() + 1)}.${pad(date.getDate())}`
}

/** An e-mail with its name cut to the first one or two characters ("li***@example.cn"). */
export function maskEmail(email: string): string {
  if (!email) return '未绑定'
  const at = email.indexOf('@')
  const name = at < 0 ? email : email.slice(0, at)
  return `${[...name].slice(0, 2).join('')}***${at < 0 ? '' : email.slice(at)}`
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
