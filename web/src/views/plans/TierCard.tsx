import type { TierId } from '../../catalogue/offers'
import { useModel } from '../../model'
import { Icon } from '../../ui/icons'

const crownLooks: Record<TierId, string> = {
  free: 'bg-white/15 text-white',
  go: 'bg-gradient-to-br from-neutral-100 to-neutral-400 text-neutral-800',
  plus: 'bg-gradient-to-br from-amber-200 to-amber-500 text-amber-900',
}

/** The user's tier and held card on a dark card; drawn smaller in the account view. */
export function TierCard({ compact = false, onClick }: { compact?: boolean; onClick?: () => void }) {
  const { account, catalogue } = useModel()
  const { tier, heldCard, subExpire } = account
  const tierInfo = catalogue.tiers.find((entry) => entry.id === tier)!
  const line = heldCard
    ? `${heldCard.trial ? 'deepseek-v4.1-flash' : '全模型'}${subExpire ? ` · 至 ${subExpire}` : ''}`
    : `${tierInfo.models.length} 个模型可用`
  const Tag = onClick ? 'button' : 'div'
  return (
    <Tag
      type={onClick ? 'button' : undefined}
      onClick={onClick}
      aria-label={onClick ? '会员等级' : undefined}
      className={`relative block w-full overflow-hidden rounded-2xl bg-neutral-900 text-left text-white ${compact ? 'p-3' : 'p-5'}`}
    >
      <span className="pointer-events-none absolute -left-10 -top-10 size-32 rounded-full bg-amber-400/25 blur-2xl" />
      <span className="pointer-events-none absolute -bottom-12 right-0 size-36 rounded-full bg-indigo-400/25 blur-2xl" />
      {heldCard && !heldCard.trial && (
        <span className={`pointer-events-none absolute bottom-0 right-3 font-bold text-white/10 ${compact ? 'text-4xl' : 'text-6xl'}`}>
          {heldCard.multiplier}×
        </span>
      )}
      <span className="relative flex items-center gap-2">
        <span className={`flex items-center justify-center rounded-full ${compact ? 'size-6' : 'size-8'} ${crownLooks[tier]}`}>
          <Icon name="crown" size={compact ? 13 : 16} />
        </span>
        <span className={`font-bold tracking-wider ${compact ? 'text-[13px]' : 'text-[16px]'}`}>{tierInfo.name.toUpperCase()}</span>
        <span className="ml-auto text-[11px] text-white/60">会员等级</span>
      </span>
      <span className={`relative block font-medium ${compact ? 'mt-2 text-[13px]' : 'mt-4 text-[15px]'}`}>{heldCard ? heldCard.name : '未持有订阅卡'}</span>
      <span className="relative block text-[12px] text-white/60">{line}</span>
    </Tag>
  )
}
