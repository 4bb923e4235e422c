import { formatPoints } from '../lib/format'
import { useModel } from '../model'
import { Icon } from '../ui/icons'
import { ToolIcon } from '../ui/pieces'
import { AnimatedNumber } from './AnimatedNumber'
import { Ticker } from './Ticker'

/**
 * One tab per offered tool; choosing one keeps the current view. The basic edition shows
 * icon and name and locks the tabs while something runs; the narrow advanced header shows
 * icons alone.
 */
function ToolTabs({ iconsOnly }: { iconsOnly: boolean }) {
  const { offered, tool, selectTool, blocked } = useModel()
  return (
    <div role="tablist" className={iconsOnly ? 'flex items-center gap-1.5' : 'flex shrink-0 justify-center gap-6 border-b border-neutral-200 px-4 dark:border-neutral-800'}>
      {offered.map((entry) => (
        <button
          key={entry.id}
          type="button"
          role="tab"
          aria-label={iconsOnly ? entry.name : undefined}
          aria-selected={tool === entry.id}
          disabled={!iconsOnly && blocked}
          onClick={() => selectTool(entry.id, true)}
          className={
            iconsOnly
              ? 'opacity-40 aria-selected:opacity-100'
              : '-mb-px flex h-9 items-center gap-1.5 border-b-2 border-transparent text-[13px] text-neutral-500 aria-selected:border-neutral-900 aria-selected:text-neutral-900 disabled:opacity-50 dark:aria-selected:border-white dark:aria-selected:text-white'
          }
        >
          <ToolIcon tool={entry} size={iconsOnly ? 28 : 16} />
          {!iconsOnly && entry.shortName}
        </button>
      ))}
    </div>
  )
}

export function BasicTabs() {
  return <ToolTabs iconsOnly={false} />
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
  const { width, account, openSignIn } = useModel()
  return (
    <div className="flex h-12 shrink-0 items-center gap-3 border-b border-neutral-200 px-4 dark:border-neutral-800">
      {width < 768 && <ToolTabs iconsOnly />}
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
