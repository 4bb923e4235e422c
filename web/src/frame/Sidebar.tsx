import { tierName } from '../catalogue/offers'
import { useModel, type View } from '../model'
import { Icon, type IconName } from '../ui/icons'
import { ToolIcon } from '../ui/pieces'
import type { Tool } from '../tools'
import { useFrame } from './FrameContext'

function statusLine(installed: boolean, version: string | null, running: boolean): string {
  if (running) return '运行中'
  if (installed) return version ? `v${version}` : '已安装'
  return '未安装'
}

function ToolEntry({ tool }: { tool: Tool }) {
  const { tool: current, selectTool, tools, launcher, collapsed } = useModel()
  const { installed, version } = tools.setup[tool.id]
  const running = launcher.running?.tool === tool.id
  const update = installed && tools.hasUpdate(tool.id) && !running
  const dot = running ? 'bg-emerald-500' : !installed ? 'bg-neutral-300' : update ? 'bg-neutral-900 dark:bg-white' : null
  return (
    <button
      type="button"
      aria-current={current === tool.id ? 'page' : undefined}
      title={collapsed ? tool.name : undefined}
      onClick={() => selectTool(tool.id)}
      className="relative flex w-full items-center gap-2.5 rounded-xl px-2 py-1.5 text-left hover:bg-neutral-100 aria-[current]:bg-neutral-100 dark:hover:bg-neutral-800 dark:aria-[current]:bg-neutral-800"
    >
      <span className="relative">
        <ToolIcon tool={tool} size={28} />
        {collapsed && dot && <span className={`absolute -right-0.5 -top-0.5 size-2 rounded-full ring-2 ring-white dark:ring-neutral-900 ${dot}`} />}
      </span>
      {!collapsed && (
        <>
          <span className="min-w-0 flex-1">
            <span className="block truncate text-[13px] font-medium">{tool.name}</span>
            <span className="block truncate text-[11px] text-neutral-500">{statusLine(installed, version, running)}</span>
          </span>
          {running && <span className="size-2 rounded-full bg-emerald-500" />}
          {update && <span className="rounded-full bg-neutral-900 px-1.5 text-[10px] text-white dark:bg-white dark:text-neutral-900">更新</span>}
        </>
      )}
    </button>
  )
}

function NavEntry({ view, label, icon }: { view: View; label: string; icon: IconName }) {
  const { view: current, openView, collapsed } = useModel()
  return (
    <button
      type="button"
      aria-current={current === view ? 'page' : undefined}
      title={collapsed ? label : undefined}
      onClick={() => openView(view)}
      className="flex w-full items-center gap-2.5 rounded-xl px-2 py-1.5 text-[13px] text-neutral-600 hover:bg-neutral-100 aria-[current]:bg-neutral-100 aria-[current]:text-neutral-900 dark:text-neutral-300 dark:hover:bg-neutral-800 dark:aria-[current]:bg-neutral-800 dark:aria-[current]:text-white"
    >
      <span className="flex size-7 items-center justify-center">
        <Icon name={icon} size={16} />
      </span>
      {!collapsed && label}
    </button>
  )
}

function UpdateButton() {
  const { updateOffer, updateProgress, startUpdate } = useFrame()
  const { collapsed } = useModel()
  if (!updateOffer) return null
  const running = updateProgress !== null
  return (
    <button
      type="button"
      title={`发现新版本 v${updateOffer.version}`}
      disabled={running}
      onClick={startUpdate}
      className="mx-2 mb-2 flex items-center gap-2 rounded-xl bg-emerald-50 px-2 py-2 text-left text-emerald-700 disabled:opacity-70 dark:bg-emerald-500/10 dark:text-emerald-300"
    >
      <Icon name="download" size={16} />
      {!collapsed && (
        <span className="min-w-0">
          <span className="block text-[12px] font-medium">{running ? `正在更新 ${updateProgress}%` : `新版本 v${updateOffer.version}`}</span>
          <span className="block text-[11px] opacity-80">{running ? '完成后会自动重启' : '点击自动更新并重启'}</span>
        </span>
      )}
    </button>
  )
}

function ProfileButton() {
  const { account, catalogue, collapsed, openView, openSignIn } = useModel()
  const { user, tier, heldCard } = account
  const ring = tier === 'plus' ? 'ring-amber-400' : tier === 'go' ? 'ring-neutral-400' : 'ring-transparent'
  return (
    <button
      type="button"
      title={user ? '个人中心' : '登录'}
      onClick={() => (user ? openView('account') : openSignIn('login'))}
      className="flex w-full items-center gap-2.5 rounded-xl px-2 py-2 text-left hover:bg-neutral-100 dark:hover:bg-neutral-800"
    >
      <span className={`relative flex size-8 shrink-0 items-center justify-center rounded-full bg-neutral-200 text-[13px] font-semibold ring-2 dark:bg-neutral-700 ${ring}`}>
        {user?.nickname ? [...user.nickname][0] : <Icon name="user" size={16} />}
        {user && (
          <span className="absolute -bottom-1 -right-1 rounded bg-neutral-900 px-0.5 text-[8px] font-bold text-white">{tier.toUpperCase()}</span>
        )}
      </span>
      {!collapsed && (
        <span className="min-w-0">
          <span className="block truncate text-[13px] font-medium">{user ? user.nickname : '未登录'}</span>
          <span className="block truncate text-[11px] text-neutral-500">
            {user ? `${tierName(catalogue, tier)}${heldCard ? ` · ${heldCard.name}` : ''}` : '已有账号？点击登录'}
          </span>
        </span>
      )}
    </button>
  )
}

/** The advanced edition's sidebar: tools, the account's views and the profile. */
export function Sidebar() {
  const { shell, offered, collapsed, account, catalogue, openSignIn, signOut } = useModel()
  const bonusText = `注册送 ${catalogue.signupBonus} 积分`
  return (
    <aside
      className="flex shrink-0 flex-col border-r border-neutral-200 bg-white transition-[width] duration-200 dark:border-neutral-800 dark:bg-neutral-900"
      style={{ width: collapsed ? 56 : 192 }}
    >
      <div className="flex items-center gap-2 px-3 py-3">
        <img src="/brand-logo.png" alt="" className="size-8 shrink-0" draggable={false} />
        {!collapsed && (
          <span className="min-w-0">
            <span className="block truncate text-[13px] font-semibold">CorvelSkiffwell</span>
            <span className="block text-[11px] text-neutral-500">{shell.version ? `v${shell.version}` : '网页版'}</span>
          </span>
        )}
      </div>
      <nav className="flex flex-col gap-0.5 px-1.5" aria-label="工具">
        {offered.map((tool) => (
          <ToolEntry key={tool.id} tool={tool} />
        ))}
      </nav>
      <div className="flex-1" />
      <UpdateButton />
      {account.signedIn && (
        <nav className="flex flex-col gap-0.5 px-1.5 pb-1" aria-label="账户">
          <NavEntry view="plans" label="会员订阅" icon="crown" />
          <NavEntry view="points" label="我的积分" icon="coin" />
          <NavEntry view="accounts" label="官方账号" icon="key" />
          <NavEntry view="proxy" label="网络代理" icon="globe" />
          <button
            type="button"
            title={collapsed ? '退出登录' : undefined}
            onClick={signOut}
            className="flex w-full items-center gap-2.5 rounded-xl px-2 py-1.5 text-[13px] text-neutral-500 hover:bg-neutral-100 dark:hover:bg-neutral-800"
          >
            <span className="flex size-7 items-center justify-center">
              <Icon name="out" size={16} />
            </span>
            {!collapsed && '退出登录'}
          </button>
        </nav>
      )}
      <div className="mx-3 border-t border-neutral-200 dark:border-neutral-800" />
      <div className="flex flex-col gap-1 p-1.5">
        {!account.signedIn && (
          <button
            type="button"
            title={collapsed ? bonusText : undefined}
            onClick={() => openSignIn('register')}
            className="flex items-center justify-center gap-1.5 rounded-xl bg-amber-50 px-2 py-2 text-[12px] font-medium text-amber-700 hover:bg-amber-100 dark:bg-amber-500/10 dark:text-amber-300"
          >
            <Icon name="coin" size={15} />
            {!collapsed && bonusText}
          </button>
        )}
        <ProfileButton />
      </div>
    </aside>
  )
}
