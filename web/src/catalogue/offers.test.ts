import { describe, expect, it } from 'vitest'
import { readOpsAnswer } from '../service/answers'
import { applyOps, defaultCatalogue, effectiveModel, tierOf, type Catalogue } from './offers'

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
  // As the service client hands them over: read, with every value of the wrong kind left out.
  const applied = (ops: unknown) => applyOps(defaultCatalogue(), readOpsAnswer(ops) ?? {})
  const card = (catalogue: Catalogue, id: string) => catalogue.cards.find((entry) => entry.id === id)
  const tier = (catalogue: Catalogue, id: string) => catalogue.tiers.find((entry) => entry.id === id)!

  it.each<[string, unknown, (catalogue: Catalogue) => unknown, unknown]>([
    ['numeric bonuses', { signupBonus: 8, inviteBonus: 6, inviteRebate: 20, zhBonus: 3 }, (c) => [c.signupBonus, c.inviteBonus, c.inviteRebate, c.zhBonus], [8, 6, 20, 3]],
    ['the tool switches it names', { tools: { workbuddy: false, customApi: false } }, (c) => c.tools, { codex: true, claude: true, workbuddy: false, customApi: false }],
    ['a seven-day cycle', { checkinCycle: [2, 2, 2, 2, 2, 2, 9] }, (c) => c.checkinCycle, [2, 2, 2, 2, 2, 2, 9]],
    ['a positive threshold, restating the Plus unlock text', { plusAt: 300 }, (c) => [c.plusAt, tier(c, 'plus').unlock, tierOf(c, 299)], [300, '累计充值 ¥300', 'go']],
    ['card fields merged into the card', { cards: { pro: { price: 49, bonus: 50 } } }, (c) => card(c, 'pro'), expect.objectContaining({ price: 49, days: 30, bonus: 50 })],
    ['tier models, recomputing the Plus extras', { tierModels: { plus: ['deepseek-v4.1-flash', 'gpt-6-astra', 'gpt-image-2'] } }, (c) => [tier(c, 'plus').models.length, c.plusExtra], [3, 'gpt-6-astra、gpt-image-2']],
    ['Plus models that Go all has', { tierModels: { plus: ['deepseek-v4.1-flash'] } }, (c) => c.plusExtra, ''],
  ])('take %s', (_, ops, read, expected) => {
    expect(read(applied(ops))).toEqual(expected)
  })

  it.each<[string, unknown]>([
    ['a bonus given as text', { signupBonus: '8', zhBonus: null }],
    ['switches that are not booleans, or not an object', { tools: { codex: 'no' } }],
    ['a cycle of six days', { checkinCycle: [1, 2, 3, 4, 5, 6] }],
    ['a cycle of seven entries that are not all numbers', { checkinCycle: ['a', { b: 1 }, 1, 1, 2, 2, 3] }],
    ['a threshold of 0 or below', { plusAt: 0 }],
    ['a negative threshold', { plusAt: -5 }],
    ['card fields of the wrong kind, and unknown cards', { cards: { pro: { days: 'x' }, gold: { price: 1 } } }],
    ['an empty model list', { tierModels: { go: [], plus: 'gpt-6-astra' } }],
    ['a model list with an entry that is not a name', { tierModels: { go: ['gpt-6-luna', null] } }],
  ])('ignore %s', (_, ops) => {
    expect(applied(ops)).toEqual(applied({}))
  })
})
