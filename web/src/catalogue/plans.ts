import { findCard, tierName, tierOf, type Card, type Catalogue, type TierId } from './offers'

/** Yuan to points. */
export const pointsPerYuan = 1
export const topUpAmounts = [10, 30, 50, 100, 200, 500] as const
/** The top-up from which the shop advertises the Plus tier; fixed, whatever `plusAt` says. */
export const plusBadgeAmount = 200
export const proModels = ['deepseek-v4.1-flash', 'Codex 全模型', 'Claude Code 全模型', 'WorkBuddy 全模型']

export type PlansTab = 'topup' | 'card' | 'tier'

/** The name of what an order or a grant bought. */
export function planName(catalogue: Catalogue, planId: string): string {
  if (planId === 'topup') return '积分充值'
  const card = findCard(catalogue, planId)
  if (!card) return 'Pro 订阅卡'
  return card.trial ? card.name : `${card.name} 订阅卡`
}

/** What the buyer has paid so far and holds; decides discounts and tier changes. */
export interface Buyer {
  tier: TierId
  totalPaid: number
  trialUsed: boolean
}

export type Selection = { tab: 'card'; card: Card } | { tab: 'topup'; amount: number }

export interface Purchase {
  price: number
  points: number
  /** Plus members pay 95 % for a card other than the trial card. */
  discounted: boolean
  /** No price, or the trial card bought before. */
  blocked: boolean
  /** The tier the purchase would lead to, when it changes. */
  newTier: TierId | null
  /** The shop's goods page key. */
  goodsKey: string
}

// 95 % in whole hundredths first, so 249 × 0.95 rounds to 236.6 and not to binary noise below it.
const discounted = (price: number) => Math.round((price * 95) / 10) / 10
const oneDecimal = (value: number) => Math.round(value * 10) / 10

export function purchaseOf(catalogue: Catalogue, buyer: Buyer, selection: Selection): Purchase {
  let price: number
  let points: number
  let discount = false
  let blocked = false
  let goodsKey: string
  if (selection.tab === 'card') {
    const { card } = selection
    discount = buyer.tier === 'plus' && !card.trial
    price = discount ? discounted(card.price) : oneDecimal(card.price)
    points = card.bonus
    blocked = card.trial && buyer.trialUsed
    goodsKey = card.id
  } else {
    price = selection.amount
    points = selection.amount * pointsPerYuan
    goodsKey = `topup${selection.amount}`
  }
  const after = tierOf(catalogue, buyer.totalPaid + price)
  return {
    price,
    points,
    discounted: discount,
    blocked: blocked || price <= 0,
    newTier: price > 0 && after !== buyer.tier ? after : null,
    goodsKey,
  }
}

/** The subscription the page holds, as stored: the card id and its expiry as "MM.DD". */
export interface HeldCard {
  subscribed: boolean
  subPlan: string
  subExpire: string
}

const dayMs = 86_400_000

/**
 * The expiry after buying `days` of card `planId`: renewing the held card extends its
 * expiry, any other card counts from now.
 */
export function renewedExpiry(held: HeldCard, planId: string, days: number, now: Date): Date {
  let start = now
  const [month, day] = held.subExpire.split('.').map(Number)
  if (held.subscribed && held.subPlan === planId && month && day) {
    start = new Date(now.getFullYear(), month - 1, day)
  }
  return new Date(Math.max(start.getTime(), now.getTime()) + days * dayMs)
}

/** The celebration of a credited purchase: the new tier and the models it brings, when it changed. */
export function purchaseCelebration(catalogue: Catalogue, oldTier: TierId, newTier: TierId, planId: string, bonus: number) {
  const title = planName(catalogue, planId)
  if (newTier === oldTier) return { title, bonus }
  const models = (id: TierId) => catalogue.tiers.find((tier) => tier.id === id)!.models
  const before = models(oldTier)
  return { title, bonus, upgraded: tierName(catalogue, newTier), models: models(newTier).filter((model) => !before.includes(model)) }
}
