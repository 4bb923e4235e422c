import { describe, expect, it } from 'vitest'
import { defaultCatalogue, findCard } from './offers'
import { planName, purchaseCelebration, purchaseOf, renewedExpiry, type Buyer } from './plans'

const catalogue = defaultCatalogue()
const card = (id: string) => ({ tab: 'card' as const, card: findCard(catalogue, id)! })
const topUp = (amount: number) => ({ tab: 'topup' as const, amount })
const free: Buyer = { tier: 'free', totalPaid: 0, trialUsed: false }
const plus: Buyer = { tier: 'plus', totalPaid: 260, trialUsed: true }

describe('plan names', () => {
  it.each([
    ['topup', '积分充值'],
    ['deepseek', 'DeepSeek 体验卡'],
    ['pro5x', 'Pro 5x 订阅卡'],
    ['pro-yearly', 'Pro 订阅卡'],
  ])('names %s %s', (planId, name) => {
    expect(planName(catalogue, planId)).toBe(name)
  })
})

describe('the price of a selection', () => {
  it.each([
    ['a Plus member buying Pro 5x', plus, card('pro5x'), { price: 236.6, points: 300, discounted: true, blocked: false, newTier: null, goodsKey: 'pro5x' }],
    ['a Plus member buying the trial card, bought before', plus, card('deepseek'), { price: 1.9, discounted: false, blocked: true }],
    ['a free user buying the trial card', free, card('deepseek'), { price: 1.9, points: 5, blocked: false, newTier: 'go' }],
    ['a free user topping up 200', free, topUp(200), { price: 200, points: 200, newTier: 'plus', goodsKey: 'topup200' }],
    ['a Go user topping up 50 of 200', { tier: 'go', totalPaid: 100, trialUsed: false }, topUp(50), { newTier: null }],
    ['a Go user reaching Plus with Pro', { tier: 'go', totalPaid: 150, trialUsed: false }, card('pro'), { price: 59, newTier: 'plus' }],
  ] as const)('%s', (_, buyer, selection, expected) => {
    expect(purchaseOf(catalogue, buyer, selection)).toMatchObject(expected)
  })

  it('is blocked without a price', () => {
    const priceless = { ...catalogue, cards: catalogue.cards.map((entry) => ({ ...entry, price: 0 })) }
    expect(purchaseOf(priceless, free, { tab: 'card', card: priceless.cards[1]! })).toMatchObject({ blocked: true, newTier: null })
  })
})

describe('the expiry of a bought card', () => {
  const now = new Date(2026, 2, 1, 10, 0)
  it.each([
    ['renewing the held card 5 days before its expiry', { subscribed: true, subPlan: 'pro', subExpire: '03.06' }, 'pro', new Date(2026, 3, 5)],
    ['buying another card', { subscribed: true, subPlan: 'pro', subExpire: '03.06' }, 'pro5x', new Date(2026, 2, 31, 10, 0)],
    ['renewing an expiry already past', { subscribed: true, subPlan: 'pro', subExpire: '02.20' }, 'pro', new Date(2026, 2, 31, 10, 0)],
    ['without a card', { subscribed: false, subPlan: '', subExpire: '' }, 'pro', new Date(2026, 2, 31, 10, 0)],
  ])('%s', (_, held, planId, expiry) => {
    expect(renewedExpiry(held, planId, 30, now)).toEqual(expiry)
  })
})

describe('the celebration of a purchase', () => {
  it('names the new tier and the models it brings', () => {
    expect(purchaseCelebration(catalogue, 'go', 'plus', 'pro5x', 300)).toEqual({
      title: 'Pro 5x 订阅卡',
      bonus: 300,
      upgraded: 'Plus',
      models: ['gpt-6-astra', 'gpt-image-2', 'gpt-image-2.5-flare', 'gpt-image-2.5-sunburst'],
    })
    expect(purchaseCelebration(catalogue, 'go', 'go', 'topup', 50)).toEqual({ title: '积分充值', bonus: 50 })
  })
})
