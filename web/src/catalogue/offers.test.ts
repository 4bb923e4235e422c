import { describe, expect, it } from 'vitest'
import { applyOps, defaultCatalogue, effectiveModel, tierOf } from './offers'

describe('the model rules', () => {
  it.each([
    [0, 'free'],
    [0.1, 'go'],
    [199.9, 'go'],
    [200, 'plus'],
  ] as const)('a total paid of %d is the tier %s', (paid, tier) => {
    expect(tierOf(defaultCatalogue(), paid)).toBe(tier)
  })

  it.each([
    ['free', false, 'gpt-5.6-sol', 'deepseek-v4.1-flash'],
    ['free', false, 'deepseek-v4.1-flash', 'deepseek-v4.1-flash'],
    ['go', false, 'gpt-6-astra', 'gpt-6.1-sol'],
    ['go', false, 'gpt-6-sol', 'gpt-6-sol'],
    ['plus', false, 'gpt-6-astra', 'gpt-6-astra'],
    ['free', true, 'gpt-6-astra', 'gpt-6-astra'],
    ['plus', false, 'Claude Code 全模型', null],
    ['free', true, 'WorkBuddy 全模型', 'WorkBuddy 全模型'],
  ] as const)('under %s with a Pro card %s, %s runs as %s', (tier, pro, model, effective) => {
    expect(effectiveModel(tier, pro, model)).toBe(effective)
  })
})

describe('the operational settings', () => {
  it('override what they give with the right kind and ignore the rest', () => {
    const catalogue = applyOps(defaultCatalogue(), {
      signupBonus: 8,
      inviteBonus: '9',
      tools: { workbuddy: false, customApi: false },
      checkinCycle: [1, 2, 3, 4, 5, 6],
      plusAt: 0,
      cards: { pro: { price: 49, days: 'x' } },
      tierModels: { plus: ['deepseek-v4.1-flash', 'gpt-6-astra', 'gpt-image-2'], go: [] },
    })
    expect(catalogue.signupBonus).toBe(8)
    expect(catalogue.inviteBonus).toBe(5)
    expect(catalogue.tools).toEqual({ codex: true, claude: true, workbuddy: false, customApi: false })
    expect(catalogue.checkinCycle).toEqual([1, 1, 2, 2, 3, 3, 5])
    expect(catalogue.plusAt).toBe(200)
    expect(catalogue.cards.find((card) => card.id === 'pro')).toMatchObject({ price: 49, days: 30 })
    expect(catalogue.plusExtra).toBe('gpt-6-astra、gpt-image-2')
  })

  it('restate the Plus unlock text with a new threshold', () => {
    const catalogue = applyOps(defaultCatalogue(), { plusAt: 300 })
    expect(catalogue.tiers.find((tier) => tier.id === 'plus')!.unlock).toBe('累计充值 ¥300')
    expect(tierOf(catalogue, 299)).toBe('go')
  })
})
