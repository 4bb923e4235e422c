import type { ReactNode } from 'react'
import { AnimatedNumber } from '../../frame/AnimatedNumber'
import { formatPoints } from '../../lib/format'
import { useModel } from '../../model'
import { Icon } from '../../ui/icons'

/** The balance on a warm golden card, with what the caller puts under it. */
export function PointsCard({ children, onClick }: { children?: ReactNode; onClick?: () => void }) {
  const { account } = useModel()
  const Tag = onClick ? 'button' : 'div'
  return (
    <Tag
      type={onClick ? 'button' : undefined}
      onClick={onClick}
      className="block w-full rounded-2xl bg-gradient-to-br from-amber-50 to-amber-100 p-4 text-left text-amber-950 ring-1 ring-amber-200 dark:from-amber-500/15 dark:to-amber-500/5 dark:text-amber-50 dark:ring-amber-500/30"
    >
      <span className="flex items-center gap-1.5 text-[12px] text-amber-700 dark:text-amber-300">
        <Icon name="coin" size={15} />
        我的积分
      </span>
      <span className="mt-1 block text-[26px] font-bold leading-tight" data-testid="points-balance">
        <AnimatedNumber value={account.points} format={formatPoints} />
      </span>
      {children}
    </Tag>
  )
}
