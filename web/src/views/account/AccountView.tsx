import { useState } from 'react'
import { planName } from '../../catalogue/plans'
import { maskEmail, moneyText, shortDate } from '../../lib/format'
import { useModel } from '../../model'
import type { Order } from '../../service/records'
import { Icon } from '../../ui/icons'
import { Pill } from '../../ui/pieces'
import { EmptyState, Row, Section } from '../../ui/sections'
import { PointsCard } from '../points/PointsCard'
import { TierCard } from '../plans/TierCard'

const paymentNames: Record<string, string> = { wechat: '微信', alipay: '支付宝' }

function Nickname() {
  const { account } = useModel()
  const nickname = account.user?.nickname ?? ''
  const [editing, setEditing] = useState<string | null>(null)
  if (editing === null) {
    return (
      <button type="button" onClick={() => setEditing(nickname)} className="flex items-center gap-1 text-[16px] font-semibold">
        {nickname}
        <Icon name="edit" size={14} className="text-neutral-400" />
      </button>
    )
  }
  const finish = () => {
    account.renameLocally(editing.trim() || nickname)
    setEditing(null)
  }
  return (
    <input
      autoFocus
      aria-label="昵称"
      maxLength={16}
      value={editing}
      onChange={(event) => setEditing(event.target.value)}
      onBlur={finish}
      onKeyDown={(event) => event.key === 'Enter' && event.currentTarget.blur()}
      className="h-8 w-40 rounded-lg border border-neutral-300 bg-white px-2 text-[15px] font-semibold outline-none dark:border-neutral-700 dark:bg-neutral-900"
    />
  )
}

function OrderRow({ order }: { order: Order }) {
  const { catalogue } = useModel()
  const payment = paymentNames[order.method] ?? '卡网'
  const spent = order.points > 0 ? ` · 抵扣 ${order.points} 积分` : ''
  return (
    <Row
      title={planName(catalogue, order.planId)}
      subtitle={`${order.id} · ${payment}${spent}`}
      right={
        <span className="shrink-0 text-right leading-tight">
          <span className="block text-[13px] font-medium">¥{moneyText(order.amount)}</span>
          <span className="block text-[11px] text-neutral-400">{shortDate(order.date)}</span>
        </span>
      }
    />
  )
}

function SignOutButton() {
  const { signOut } = useModel()
  const [confirming, setConfirming] = useState(false)
  if (!confirming) {
    return (
      <Pill look="soft" className="w-full" onClick={() => setConfirming(true)}>
        退出登录
      </Pill>
    )
  }
  return (
    <div className="flex gap-2">
      <Pill className="flex-1 !bg-red-600 !text-white" onClick={signOut}>
        确认退出
      </Pill>
      <Pill look="soft" className="flex-1" onClick={() => setConfirming(false)}>
        取消
      </Pill>
    </div>
  )
}

/** Who is signed in, the tier and balance, the official accounts, the orders and signing out. */
export function AccountView() {
  const { account, official, openView } = useModel()
  const user = account.user!
  const email = maskEmail(user.email)
  const { orders } = account
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center gap-3">
        <span className="flex size-12 shrink-0 items-center justify-center rounded-full bg-neutral-900 text-[18px] font-semibold text-white dark:bg-white dark:text-neutral-900">
          {[...user.nickname][0] ?? ''}
        </span>
        <div className="min-w-0">
          <Nickname />
          <p className="truncate font-mono text-[12px] text-neutral-500">
            {email} · ID {user.id}
          </p>
        </div>
      </div>
      <div className="grid grid-cols-[1.4fr_1fr] gap-3">
        <TierCard compact onClick={() => openView('plans')} />
        <PointsCard onClick={() => openView('points')}>
          <span className="mt-1 block text-[12px] text-amber-700 dark:text-amber-300">签到 · 兑换 →</span>
        </PointsCard>
      </div>
      <Section title="账户">
        <Row title="官方账号授权" right={<span className="text-[12px] text-neutral-500">已绑定 {official.accounts.length} 个</span>} onClick={() => openView('accounts')} />
        <Row
          title="邮箱"
          subtitle={email}
          right={<span className="text-[12px] text-emerald-600">已验证</span>}
        />
        <Row title="注册时间" right={<span className="text-[12px] text-neutral-500">{user.since}</span>} />
      </Section>
      <Section title="订单记录" note={orders.length > 0 ? `${orders.length} 笔` : undefined}>
        {orders.length === 0 ? (
          <EmptyState icon="receipt" text="还没有订单" button={{ label: '去充值', run: () => openView('plans') }} />
        ) : (
          orders.slice(0, 4).map((order) => <OrderRow key={order.id} order={order} />)
        )}
      </Section>
      <SignOutButton />
    </div>
  )
}
