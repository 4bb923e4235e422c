import { useState, type MouseEvent } from 'react'
import { feedbackNumber } from '../links'
import { productName } from '../lib/product'
import { useModel, type Edition } from '../model'
import { Icon } from '../ui/icons'
import { useFrame } from './FrameContext'

function isOnControl(event: MouseEvent): boolean {
  return event.target instanceof Element && event.target.closest('button, a, input, select, textarea') !== null
}

/** Basic or advanced; disabled while something runs that a switch would cut short. */
export function EditionSwitch() {
  const { edition, chooseEdition, tools, settings, official } = useModel()
  const { updateProgress } = useFrame()
  const disabled =
    tools.task !== null ||
    updateProgress !== null ||
    (edition === 'basic' && (official.authorizing !== null || settings.clearing !== null))
  const choice = (value: Edition, label: string) => (
    <button
      type="button"
      aria-pressed={edition === value}
      disabled={disabled}
      onClick={() => chooseEdition(value)}
      className="h-6 rounded-full px-2.5 text-[12px] font-medium text-neutral-500 transition aria-pressed:bg-white aria-pressed:text-neutral-900 aria-pressed:shadow-sm disabled:opacity-50 dark:aria-pressed:bg-neutral-700 dark:aria-pressed:text-white"
    >
      {label}
    </button>
  )
  return (
    <div role="group" aria-label="版本切换" className="flex items-center rounded-full bg-neutral-100 p-0.5 dark:bg-neutral-800">
      {choice('basic', '基础版')}
      {choice('advanced', '高级版')}
    </div>
  )
}

function FeedbackChip() {
  const [copied, setCopied] = useState(false)
  const copy = () => {
    navigator.clipboard.writeText(feedbackNumber).then(
      () => {
        setCopied(true)
        setTimeout(() => setCopied(false), 1_500)
      },
      () => {},
    )
  }
  return (
    <button
      type="button"
      title="反馈 QQ · 点击复制"
      onClick={copy}
      className="inline-flex h-7 items-center gap-1 rounded-full px-2 text-[12px] text-neutral-500 hover:bg-neutral-100 hover:text-neutral-900 dark:hover:bg-neutral-800 dark:hover:text-white"
    >
      <Icon name={copied ? 'check' : 'chat'} size={14} />
      {copied ? '已复制' : feedbackNumber}
    </button>
  )
}

function ThemeButton() {
  const { dark, toggleDark } = useModel()
  return (
    <button
      type="button"
      title={dark ? '浅色模式' : '深色模式'}
      aria-label={dark ? '切换到浅色模式' : '切换到深色模式'}
      onClick={toggleDark}
      className="inline-flex size-7 items-center justify-center rounded-full text-neutral-500 hover:bg-neutral-100 hover:text-neutral-900 dark:hover:bg-neutral-800 dark:hover:text-white"
    >
      <Icon name={dark ? 'sun' : 'moon'} size={15} />
    </button>
  )
}

/** The page's own title bar: pressing it moves the window, a double click maximises it. */
export function TitleBar({ showSidebarToggle }: { showSidebarToggle: boolean }) {
  const { shell, edition, collapsed, toggleCollapsed, width } = useModel()
  // Window control failures leave the window as it is; there is nothing to tell the user.
  const ask = (action: 'drag' | 'toggle-maximize') => void shell.native.windowControl(action).catch(() => {})
  const basic = edition === 'basic'
  return (
    <header
      className="relative flex h-11 shrink-0 select-none items-center gap-2 border-b border-neutral-200 bg-white/80 pl-24 pr-3 dark:border-neutral-800 dark:bg-neutral-900/80"
      onMouseDown={(event) => {
        if (event.button === 0 && event.detail === 1 && !isOnControl(event)) ask('drag')
      }}
      onDoubleClick={(event) => {
        if (!isOnControl(event)) ask('toggle-maximize')
      }}
    >
      {showSidebarToggle && (
        <button
          type="button"
          aria-label={collapsed ? '展开侧边栏' : '收起侧边栏'}
          title={collapsed ? '展开侧边栏' : '收起侧边栏'}
          onClick={toggleCollapsed}
          className="inline-flex size-7 items-center justify-center rounded-md text-neutral-500 hover:bg-neutral-100 dark:hover:bg-neutral-800"
        >
          <Icon name="sidebar" size={16} />
        </button>
      )}
      <div className={basic ? 'flex items-center gap-1.5' : 'pointer-events-none absolute inset-x-0 flex justify-center'}>
        <span className="flex items-center gap-1.5">
          <img src="/brand-logo.png" alt="" className="size-3.5" draggable={false} />
          {(!basic || width >= 600) && <span className="text-[13px] font-semibold tracking-tight">{productName}</span>}
        </span>
      </div>
      <div className="ml-auto flex items-center gap-1.5">
        {basic && <EditionSwitch />}
        <FeedbackChip />
        <ThemeButton />
      </div>
    </header>
  )
}
