import { formatPoints } from '../lib/format'
import { useModel } from '../model'
import { Icon } from '../ui/icons'
import { ToolIcon } from '../ui/pieces'
import { AnimatedNumber } from './AnimatedNumber'
import { Ticker } from './Ticker'

/** The basic edition's tool tabs: icon and name, the current one underlined. */
export function BasicTabs() {
  const { offered, tool, selectTool, blocked } = useModel()
  return (
    <div role="tablist" className="flex shrink-0 justify-center gap-6 border-b border-neutral-200 px-4 dark:border-neutral-800">
      {offered.map((entry) => (
        <button
          key={entry.id}
          type="button"
          role="tab"
          aria-selected={tool === entry.id}
          disabled={blocked}
          onClick={() => selectTool(entry.id, true)}
          className="-mb-px flex h-9 items-center gap-1.5 border-b-2 border-transparent text-[13px] text-neutral-500 aria-selected:border-neutral-900 aria-selected:text-neutral-900 disabled:opacity-50 dark:aria-selected:border-white dark:aria-selected:text-white"
        >
          <ToolIcon tool={entry} size={16} />
          {entry.shortName}
        </button>
      ))}
    </div>
  )
}

function PointsPill() {
  const { account, openView } = useModel()
  const low = account.points < 5
  return (
    <button
      type="button"
      onClick={() => openView('plans')}
      className="inline-flex h-8 shrink-0 items-center gap-1.5 rounded-full bg-neutral-100 px-3 text-[13px] font-medium dark:bg-neutral-800"
    >
      <Icon name="coin" size={15} className="text-amber-500" />
      <AnimatedNumber value={account.points} format={formatPoints} />
      <span className={low ? 'text-amber-600' : 'text-neutral-400'}>{low ? '· 充值' : '+'}</span>
    </button>
  )
}

/** The advanced edition's header: narrow-window tool tabs, the ticker and the points pill. */
export function AdvancedHeader() {
  const { width, offered, tool, selectTool, account, openSignIn } = useModel()
  return (
    <div className="flex h-12 shrink-0 items-center gap-3 border-b border-neutral-200 px-4 dark:border-neutral-800">
      {width < 768 && (
        <div role="tablist" className="flex items-center gap-1.5">
          {offered.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-label={entry.name}
              aria-selected={tool === entry.id}
              onClick={() => selectTool(entry.id, true)}
              className="opacity-40 aria-selected:opacity-100"
            >
              <ToolIcon tool={entry} size={28} />
            </button>
          ))}
        </div>
      )}
      {width >= 640 && <Ticker className="min-w-0 max-w-80 flex-1" />}
      <div className="ml-auto">
        {account.signedIn ? (
          <PointsPill />
        ) : (
          <button
            type="button"
            onClick={() => openSignIn('login')}
            className="inline-flex h-8 items-center rounded-full bg-neutral-900 px-4 text-[13px] font-medium text-white dark:bg-white dark:text-neutral-900"
          >
            登录
          </button>
        )}
      </div>
    </div>
  )
}
