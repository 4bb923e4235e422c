import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { findCard, tierName, tierOf, type Card } from '../../catalogue/offers'
import { planName, plusBadgeAmount, proModels, purchaseCelebration, purchaseOf, renewedExpiry, topUpAmounts, type PlansTab, type Selection } from '../../catalogue/plans'
import { moneyText } from '../../lib/format'
import { shopPage } from '../../links'
import { useModel } from '../../model'
import type { Grant } from '../../service/records'
import { Icon } from '../../ui/icons'
import { Tabs } from '../../ui/pieces'
import { RedeemBox, type RedeemBoxHandle } from './RedeemBox'
import { TierCard } from './TierCard'

const tabs: Array<{ id: PlansTab; label: string }> = [
  { id: 'topup', label: '充值' },
  { id: 'card', label: '订阅卡' },
  { id: 'tier', label: '会员等级' },
]

/** A selectable tile: click, Enter or Space chooses it. */
function Choice({ selected, onSelect, className, children }: { selected: boolean; onSelect: () => void; className: string; children: ReactNode }) {
  return (
    <div
      role="radio"
      aria-checked={selected}
      tabIndex={0}
      onClick={onSelect}
      onKeyDown={(event: KeyboardEvent) => {
        if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return
        event.preventDefault()
        onSelect()
      }}
      className={`relative cursor-pointer overflow-hidden rounded-2xl border bg-white p-3 dark:bg-neutral-900 ${
        selected ? 'border-neutral-900 dark:border-white' : 'border-neutral-200 dark:border-neutral-800'
      } ${className}`}
    >
      {children}
    </div>
  )
}

function BuyChip({ label, onBuy }: { label: string; onBuy: () => void }) {
  return (
    <button
      type="button"
      onClick={(event) => {
        event.stopPropagation()
        onBuy()
      }}
      className="mt-2 inline-flex h-7 w-full items-center justify-center gap-1 rounded-full bg-neutral-900 text-[12px] font-medium text-white dark:bg-white dark:text-neutral-900"
    >
      {label}
      <Icon name="external" size={12} />
    </button>
  )
}

function Chip({ strong, children }: { strong: boolean; children: ReactNode }) {
  return (
    <span className={`rounded-full px-2 py-0.5 font-mono text-[11px] ${strong ? 'bg-amber-100 font-semibold text-amber-800 dark:bg-amber-500/20 dark:text-amber-200' : 'bg-neutral-100 text-neutral-600 dark:bg-neutral-800 dark:text-neutral-300'}`}>
      {children}
    </span>
  )
}

function TierProgress() {
  const { account, catalogue } = useModel()
  const { totalPaid, tier } = account
  const { plusAt } = catalogue
  const markers = [
    { at: '0%', lit: true, label: 'Free' },
    { at: '3%', lit: totalPaid > 0, label: 'Go · 任意充值' },
    { at: '100%', lit: totalPaid >= plusAt, label: `Plus · ¥${plusAt}` },
  ]
  return (
    <div className="flex flex-col gap-3">
      <div className="rounded-2xl border border-neutral-200 bg-white p-4 dark:border-neutral-800 dark:bg-neutral-900">
        <p className="text-[12px] text-neutral-500">
          累计充值 <span className="text-[16px] font-semibold text-neutral-900 dark:text-white">¥{moneyText(totalPaid)}</span>
          {tier !== 'plus' && ` / ¥${plusAt}`}
        </p>
        <div className="relative mt-3 h-1.5 rounded-full bg-neutral-100 dark:bg-neutral-800">
          <div className="h-full rounded-full bg-amber-400" style={{ width: `${Math.min(100, (totalPaid / plusAt) * 100)}%` }} />
          {markers.map((marker) => (
            <span
              key={marker.label}
              data-lit={marker.lit}
              className={`absolute top-1/2 size-3 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white dark:border-neutral-900 ${marker.lit ? 'bg-amber-500' : 'bg-neutral-300'}`}
              style={{ left: marker.at }}
            />
          ))}
        </div>
        <div className="mt-2 flex justify-between text-[11px] text-neutral-500">
          {markers.map((marker) => (
            <span key={marker.label}>{marker.label}</span>
          ))}
        </div>
        {tier !== 'plus' && <p className="mt-2 text-[12px] text-amber-700">再充 ¥{moneyText(Math.max(0, plusAt - totalPaid))} 升级 Plus</p>}
      </div>
      {catalogue.tiers.map((entry) => (
        <div key={entry.id} className="rounded-2xl border border-neutral-200 bg-white p-3 dark:border-neutral-800 dark:bg-neutral-900">
          <p className="flex items-center gap-2 text-[13px] font-semibold">
            {entry.name}
            {entry.id === tier && <span className="rounded-full bg-neutral-900 px-1.5 text-[10px] text-white dark:bg-white dark:text-neutral-900">当前</span>}
            <span className="ml-auto text-[12px] font-normal text-neutral-500">{entry.unlock}</span>
          </p>
          <div className="mt-2 flex flex-wrap gap-1">
            {entry.models.map((model) => (
              <Chip key={model} strong={model === catalogue.plusExtra}>
                {model}
              </Chip>
            ))}
          </div>
        </div>
      ))}
    </div>
  )
}

/** Top-ups, subscription cards and tiers; a buy goes to the outside card shop, whose code comes back here. */
export function PlansView() {
  const { account, catalogue, shell, tool, launcher, openView, requireSignIn, showCelebration } = useModel()
  const [tab, setTab] = useState<PlansTab>(account.trialUsed ? 'topup' : 'card')
  const [cardId, setCardId] = useState(account.heldCard?.id ?? 'pro5x')
  const [amount, setAmount] = useState(50)
  const [redeeming, setRedeeming] = useState(false)
  const redeemBox = useRef<RedeemBoxHandle>(null)

  const trialCard = catalogue.cards.find((card) => card.trial)!
  const otherCards = catalogue.cards.filter((card) => !card.trial)
  const selectedCard = findCard(catalogue, cardId) ?? otherCards[0]!
  const selection: Selection = tab === 'card' ? { tab: 'card', card: selectedCard } : { tab: 'topup', amount }
  const purchase = purchaseOf(catalogue, account, selection)
  const renewing = account.subscribed && tab === 'card' && selectedCard.id === account.heldCard?.id
  const buyLabel = !account.signedIn ? '登录后购买' : renewing ? '去续费' : '去购买'

  const buy = () => {
    if (!account.signedIn) {
      requireSignIn()
      return
    }
    if (redeeming || purchase.blocked) return
    const url = shopPage(purchase.goodsKey)
    shell.native.openExternal(url).catch(() => window.open(url, '_blank', 'noopener,noreferrer'))
    redeemBox.current?.expectCode()
  }

  const complete = async ({ kind, planId, amount: paid, bonus }: Grant) => {
    const oldTier = account.tier
    const newTier = tierOf(catalogue, account.totalPaid + paid)
    const card = findCard(catalogue, planId)
    if (kind === 'card' && card) {
      account.holdCard(planId, renewedExpiry(account, planId, card.days, new Date()))
      launcher.setMethod(tool, 'sub')
    }
    try {
      await account.restore()
    } catch {
      // The session changed meanwhile: nothing of this purchase shows any more.
      return
    }
    showCelebration(purchaseCelebration(catalogue, oldTier, newTier, planId, bonus))
    openView('account')
  }

  const cardTile = (card: Card) => (
    <Choice key={card.id} selected={card.id === selectedCard.id} onSelect={() => setCardId(card.id)} className="flex flex-col">
      <span className="pointer-events-none absolute -right-1 bottom-0 text-5xl font-bold text-neutral-900/5 dark:text-white/5">{card.multiplier}×</span>
      <span className="flex flex-wrap items-center gap-1 text-[13px] font-semibold">
        {card.name}
        {card.recommended && <span className="rounded-full bg-amber-100 px-1.5 text-[10px] text-amber-700">推荐</span>}
        {card.id === account.heldCard?.id && <span className="rounded-full bg-neutral-900 px-1.5 text-[10px] text-white dark:bg-white dark:text-neutral-900">当前</span>}
      </span>
      <span className="mt-1 text-[14px] font-semibold">
        ¥{moneyText(card.price)}/{card.days}天
      </span>
      <span className="text-[12px] text-neutral-500">{card.bonus.toLocaleString('zh-CN')} 积分</span>
      {card.id === selectedCard.id && <BuyChip label={buyLabel} onBuy={buy} />}
    </Choice>
  )

  return (
    <div className="flex flex-col gap-4">
      <TierCard />
      <button
        type="button"
        onClick={() => openView('pricing')}
        className="flex items-center justify-between rounded-2xl border border-neutral-200 bg-white px-4 py-2.5 text-[13px] dark:border-neutral-800 dark:bg-neutral-900"
      >
        <span className="font-medium">模型价格</span>
        <span className="flex items-center gap-1 text-[12px] text-neutral-500">
          ¥1 = 1 积分 <Icon name="chevron" size={13} />
        </span>
      </button>

      <Tabs label="购买方式" tabs={tabs} chosen={tab} onChoose={setTab} />

      {tab === 'topup' && (
        <div role="radiogroup" aria-label="充值金额" className="grid grid-cols-3 gap-2">
          {topUpAmounts.map((value) => (
            <Choice key={value} selected={value === amount} onSelect={() => setAmount(value)} className="text-center">
              <span className="block text-[15px] font-semibold">{value} 积分</span>
              <span className="block text-[12px] text-neutral-500">¥{value}</span>
              {value >= plusBadgeAmount && <span className="absolute right-1.5 top-1.5 rounded-full bg-amber-100 px-1.5 text-[10px] text-amber-700">直升 Plus</span>}
              {value === amount && <BuyChip label={buyLabel} onBuy={buy} />}
            </Choice>
          ))}
        </div>
      )}

      {tab === 'card' && (
        <div role="radiogroup" aria-label="订阅卡" className="flex flex-col gap-2">
          <Choice selected={trialCard.id === selectedCard.id} onSelect={() => setCardId(trialCard.id)} className="flex items-center gap-3">
            <span className="flex size-10 shrink-0 items-center justify-center rounded-xl bg-[#4d6bfe]">
              <span className="size-6 bg-white" style={{ mask: 'url(/assets/icons/deepseek.svg) center / contain no-repeat', WebkitMask: 'url(/assets/icons/deepseek.svg) center / contain no-repeat' }} />
            </span>
            <span className="min-w-0 flex-1">
              <span className="flex items-center gap-1.5 text-[13px] font-semibold">
                {trialCard.name}
                <span className="rounded-full bg-blue-50 px-1.5 text-[10px] text-blue-700">{account.trialUsed ? '已体验' : '新人限领 1 次'}</span>
              </span>
              <span className="block text-[12px] text-neutral-500">
                {trialCard.days} 天 · deepseek-v4.1-flash · 含 {trialCard.bonus} 积分
              </span>
              {trialCard.id === selectedCard.id && !account.trialUsed && <BuyChip label={buyLabel} onBuy={buy} />}
            </span>
            <span className={`text-[16px] font-semibold ${account.trialUsed ? 'opacity-40' : ''}`}>¥{moneyText(trialCard.price)}</span>
          </Choice>
          <div className="grid grid-cols-3 gap-2">{otherCards.map(cardTile)}</div>
          <div className="flex flex-wrap items-center gap-1 text-[12px] text-neutral-500">
            Pro 可用
            {proModels.map((name) => (
              <Chip key={name} strong={name.includes('全模型')}>
                {name}
              </Chip>
            ))}
          </div>
        </div>
      )}

      {tab === 'tier' && <TierProgress />}

      {/* Kept while the tier tab is shown, so a code on its way is not lost. */}
      <div hidden={tab === 'tier'} className="flex flex-col gap-2 rounded-2xl border border-neutral-200 bg-white p-4 text-[13px] dark:border-neutral-800 dark:bg-neutral-900">
        <p className="text-[12px] text-neutral-500">跳转Corvel卡网下单，复制兑换码回来即可到账</p>
        <dl className="flex flex-col gap-1.5" aria-label="订单摘要">
          <div className="flex justify-between">
            <dt className="flex items-center gap-1.5">
              {tab === 'card' ? planName(catalogue, selectedCard.id) : '积分充值'}
              {purchase.discounted && <span className="rounded-full bg-amber-100 px-1.5 text-[10px] text-amber-700">Plus 95 折</span>}
            </dt>
            <dd>¥{moneyText(purchase.price)}</dd>
          </div>
          <div className="flex justify-between">
            <dt className="text-neutral-500">到账积分</dt>
            <dd className="text-amber-600">+{purchase.points}</dd>
          </div>
          {purchase.newTier && (
            <div className="flex justify-between">
              <dt className="text-neutral-500">等级</dt>
              <dd>
                {tierName(catalogue, account.tier)} → {tierName(catalogue, purchase.newTier)}
              </dd>
            </div>
          )}
          <div className="flex justify-between font-semibold">
            <dt>实付</dt>
            <dd>¥{moneyText(purchase.price)}</dd>
          </div>
        </dl>
        <RedeemBox ref={redeemBox} redeeming={redeeming} setRedeeming={setRedeeming} onGrant={(grant) => void complete(grant)} />
      </div>
    </div>
  )
}
