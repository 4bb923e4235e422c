import type { OpsAnswer } from '../service/answers'

/**
 * The offer catalogue the page carries: bonuses, tool switches, membership tiers and cards
 * with the model rules per tier and card. The service's operational settings override the
 * defaults for the rest of the page's life.
 */

export type TierId = 'free' | 'go' | 'plus'
export type CardId = 'deepseek' | 'pro' | 'pro5x' | 'pro20x'

export interface Tier {
  id: TierId
  name: string
  unlock: string
  models: string[]
}

export interface Card {
  id: CardId
  name: string
  multiplier: number
  price: number
  days: number
  bonus: number
  trial: boolean
  recommended: boolean
}

export interface ToolSwitches {
  codex: boolean
  claude: boolean
  workbuddy: boolean
  customApi: boolean
}

export interface Catalogue {
  signupBonus: number
  inviteBonus: number
  inviteRebate: number
  zhBonus: number
  checkinCycle: number[]
  tools: ToolSwitches
  plusAt: number
  tiers: Tier[]
  /** The Plus models that Go lacks, joined by "、"; empty when there are none. */
  plusExtra: string
  cards: Card[]
}

export const freeModel = 'deepseek-v4.1-flash'
const goModels = [freeModel, 'gpt-5.6-luna', 'gpt-5.6-sol', 'gpt-6-luna', 'gpt-6.1-sol']

function plusUnlock(plusAt: number): string {
  return `累计充值 ¥${plusAt}`
}

export function defaultCatalogue(): Catalogue {
  return {
    signupBonus: 2,
    inviteBonus: 5,
    inviteRebate: 15,
    zhBonus: 1,
    checkinCycle: [1, 1, 2, 2, 3, 3, 5],
    tools: { codex: true, claude: true, workbuddy: true, customApi: true },
    plusAt: 200,
    tiers: [
      { id: 'free', name: 'Free', unlock: '注册即得', models: [freeModel] },
      { id: 'go', name: 'Go', unlock: '任意一次充值', models: goModels },
      {
        id: 'plus',
        name: 'Plus',
        unlock: plusUnlock(200),
        models: [...goModels, 'gpt-6-astra', 'gpt-image-2', 'gpt-image-2.5-flare', 'gpt-image-2.5-sunburst'],
      },
    ],
    plusExtra: 'gpt-6-astra',
    cards: [
      { id: 'deepseek', name: 'DeepSeek 体验卡', multiplier: 1, price: 1.9, days: 7, bonus: 5, trial: true, recommended: false },
      { id: 'pro', name: 'Pro', multiplier: 1, price: 59, days: 30, bonus: 60, trial: false, recommended: false },
      { id: 'pro5x', name: 'Pro 5x', multiplier: 5, price: 249, days: 30, bonus: 300, trial: false, recommended: true },
      { id: 'pro20x', name: 'Pro 20x', multiplier: 20, price: 899, days: 30, bonus: 1200, trial: false, recommended: false },
    ],
  }
}

/**
 * The catalogue with the operational settings laid over it. The service client has left out
 * every value of the wrong kind; what remains is taken where the rules allow it, one by one.
 */
export function applyOps(base: Catalogue, ops: OpsAnswer): Catalogue {
  const next: Catalogue = { ...base, tools: { ...base.tools } }
  for (const key of ['signupBonus', 'inviteBonus', 'inviteRebate', 'zhBonus'] as const) {
    const value = ops[key]
    if (value !== undefined) next[key] = value
  }
  for (const key of Object.keys(next.tools) as Array<keyof ToolSwitches>) {
    const offered = ops.tools?.[key]
    if (offered !== undefined) next.tools[key] = offered
  }
  if (ops.checkinCycle?.length === 7) next.checkinCycle = ops.checkinCycle
  if (ops.plusAt !== undefined && ops.plusAt > 0) next.plusAt = ops.plusAt
  next.cards = base.cards.map((card) => ({ ...card, ...ops.cards?.[card.id] }))
  next.tiers = base.tiers.map((tier) => {
    const models = ops.tierModels?.[tier.id]
    return models && models.length > 0 ? { ...tier, models } : tier
  })
  next.tiers = next.tiers.map((tier) => (tier.id === 'plus' ? { ...tier, unlock: plusUnlock(next.plusAt) } : tier))
  const go = next.tiers.find((tier) => tier.id === 'go')!.models
  next.plusExtra = next.tiers
    .find((tier) => tier.id === 'plus')!
    .models.filter((model) => !go.includes(model))
    .join('、')
  return next
}

export function tierOf(catalogue: Catalogue, totalPaid: number): TierId {
  if (totalPaid >= catalogue.plusAt) return 'plus'
  return totalPaid > 0 ? 'go' : 'free'
}

export function tierModel(tier: TierId | 'pro', model: string): string {
  if (tier === 'free') return freeModel
  if (tier === 'go' && model === 'gpt-6-astra') return 'gpt-6.1-sol'
  return model
}

/**
 * The model a run actually gets under the user's tier and card; null when the model is
 * locked (the whole-family entries need a Pro card).
 */
export function effectiveModel(tier: TierId, hasProCard: boolean, model: string): string | null {
  if (model.includes('全模型')) return hasProCard ? model : null
  if (model === freeModel) return model
  return tierModel(hasProCard ? 'pro' : tier, model)
}

export function tierName(catalogue: Catalogue, tier: TierId): string {
  return catalogue.tiers.find((entry) => entry.id === tier)!.name
}

export function findCard(catalogue: Catalogue, id: string): Card | undefined {
  return catalogue.cards.find((card) => card.id === id)
}

/** A card other than the trial card is held. */
export function holdsProCard(catalogue: Catalogue, subscribed: boolean, subPlan: string): boolean {
  const card = findCard(catalogue, subPlan)
  return subscribed && card !== undefined && !card.trial
}
