import { checkinDays, type CheckinDay } from '../../catalogue/checkin'
import { useFrame } from '../../frame/FrameContext'
import { shortDate } from '../../lib/format'
import { useModel } from '../../model'
import { Icon } from '../../ui/icons'
import { EmptyState, Row, Section } from '../../ui/sections'
import { PointsCard } from './PointsCard'

const cellLooks: Record<CheckinDay['state'], string> = {
  done: 'bg-neutral-900 text-white dark:bg-white dark:text-neutral-900',
  next: 'bg-amber-400 text-amber-950 ring-2 ring-amber-300',
  later: 'bg-white/70 text-amber-800 dark:bg-white/10 dark:text-amber-200',
}

function CheckinRow() {
  const { account, catalogue } = useModel()
  const { streak, checkedToday } = account.checkin
  return (
    <div className="mt-3 flex items-end gap-3">
      <ol aria-label="七日签到" className="grid flex-1 grid-cols-7 gap-1">
        {checkinDays(catalogue.checkinCycle, streak, checkedToday).map(({ day, points, state }) => (
          <li key={day} data-state={state} className="flex flex-col items-center gap-1">
            <span className={`flex h-8 w-full items-center justify-center rounded-lg text-[11px] font-semibold ${cellLooks[state]}`}>
              {state === 'done' ? <Icon name="check" size={13} /> : `+${points}`}
            </span>
            <span className="text-[10px] text-amber-700 dark:text-amber-300">{day === 7 ? '大礼' : `第${day}天`}</span>
          </li>
        ))}
      </ol>
      <button
        type="button"
        disabled={checkedToday}
        onClick={() => void account.checkIn()}
        className="mb-5 h-8 shrink-0 rounded-full bg-neutral-900 px-4 text-[13px] font-medium text-white disabled:opacity-50 dark:bg-white dark:text-neutral-900"
      >
        {checkedToday ? '已签到' : '签到'}
      </button>
    </div>
  )
}

/** The balance with the daily check-in, the ways to earn points, their use and the ledger. */
export function PointsView() {
  const { account, catalogue, openView } = useModel()
  const { showToast } = useFrame()
  const inviteCode = account.checkin.inviteCode || '—'
  const copyInvite = () => {
    navigator.clipboard.writeText(inviteCode).then(
      () => showToast('邀请码已复制'),
      () => {},
    )
  }
  return (
    <div className="flex flex-col gap-4">
      <PointsCard>
        <CheckinRow />
      </PointsCard>
      <Section title="赚积分">
        <Row
          icon="share"
          title="邀请好友"
          subtitle={`双方各得 ${catalogue.inviteBonus} 积分 · 好友每次充值返你 ${catalogue.inviteRebate}%`}
          right={
            <button type="button" onClick={copyInvite} className="shrink-0 rounded-full bg-neutral-100 px-3 py-1 font-mono text-[12px] dark:bg-neutral-800">
              {inviteCode} · 复制
            </button>
          }
        />
        <Row icon="globe" title="完成一次汉化" subtitle="每个工具首次" right={<span className="text-[13px] font-medium text-amber-600">+{catalogue.zhBonus}</span>} />
        <Row icon="receipt" title="充值 / 订阅卡" subtitle="¥1 = 1 积分，即时到账" right={<span className="text-[13px] font-medium">1:1</span>} />
      </Section>
      <Section title="积分消耗">
        <Row icon="coin" title="模型价格" subtitle="¥1 = 1 积分 · 按 Token 计费" onClick={() => openView('pricing')} />
      </Section>
      <Section title="积分明细">
        {account.entries.length === 0 ? (
          <EmptyState icon="coin" text="还没有积分记录" button={{ label: '去签到', run: () => void account.checkIn() }} />
        ) : (
          account.entries.slice(0, 6).map((entry) => (
            <Row
              key={entry.id}
              title={entry.text}
              subtitle={shortDate(entry.date)}
              right={
                <span className={`text-[13px] font-medium ${entry.delta > 0 ? 'text-amber-600' : 'text-neutral-500'}`}>
                  {entry.delta > 0 ? `+${entry.delta}` : entry.delta}
                </span>
              }
            />
          ))
        )}
      </Section>
    </div>
  )
}
