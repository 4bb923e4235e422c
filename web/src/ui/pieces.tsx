import type { ButtonHTMLAttributes, ReactNode } from 'react'
import type { Tool } from '../tools'
import { Icon } from './icons'

type PillStyle = 'primary' | 'soft' | 'ghost'

const pillStyles: Record<PillStyle, string> = {
  primary: 'bg-neutral-900 text-white hover:bg-neutral-800 dark:bg-white dark:text-neutral-900 dark:hover:bg-neutral-200',
  soft: 'bg-neutral-100 text-neutral-800 hover:bg-neutral-200 dark:bg-neutral-800 dark:text-neutral-100 dark:hover:bg-neutral-700',
  ghost: 'text-neutral-600 hover:text-neutral-900 dark:text-neutral-400 dark:hover:text-white',
}

/** A 32 px pill button. */
export function Pill({ look = 'primary', className = '', ...rest }: { look?: PillStyle } & ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type="button"
      className={`inline-flex h-8 shrink-0 items-center justify-center gap-1.5 rounded-full px-3.5 text-[13px] font-medium transition disabled:cursor-not-allowed disabled:opacity-40 ${pillStyles[look]} ${className}`}
      {...rest}
    />
  )
}

export function Card({ className = '', children, ...rest }: { className?: string; children: ReactNode } & Record<string, unknown>) {
  return (
    <div className={`rounded-2xl border border-neutral-200 bg-white dark:border-neutral-800 dark:bg-neutral-900 ${className}`} {...rest}>
      {children}
    </div>
  )
}

/** A tool's icon on its tile: a mask in the mark colour, or WorkBuddy's own picture. */
export function ToolIcon({ tool, size }: { tool: Tool; size: number }) {
  const radius = Math.round(size * 0.28)
  if (tool.id === 'workbuddy') {
    return (
      <span className="inline-block shrink-0 overflow-hidden bg-white ring-1 ring-neutral-200 dark:ring-neutral-700" style={{ width: size, height: size, borderRadius: radius }}>
        <img src={tool.icon} alt="" className="size-full" draggable={false} />
      </span>
    )
  }
  const tile =
    tool.id === 'codex'
      ? 'bg-black text-white dark:bg-white dark:text-black'
      : 'bg-[#f4f0e8] text-[#d97757] dark:bg-[#2b2620]'
  const mark = `url(${tool.icon}) center / contain no-repeat`
  return (
    <span className={`inline-flex shrink-0 items-center justify-center ${tile}`} style={{ width: size, height: size, borderRadius: radius }}>
      <span className="bg-current" style={{ width: '58%', height: '58%', mask: mark, WebkitMask: mark }} />
    </span>
  )
}

export function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <button type="button" onClick={onBack} className="mb-3 inline-flex items-center gap-1 text-[13px] text-neutral-500 hover:text-neutral-900 dark:hover:text-white">
      <Icon name="back" size={14} />
      {' 返回'}
    </button>
  )
}

/** A row of tabs on a grey pill, the chosen one raised. */
export function Tabs<Id extends string>({
  label,
  tabs,
  chosen,
  onChoose,
  className = '',
}: {
  label: string
  tabs: ReadonlyArray<{ id: Id; label: string }>
  chosen: Id
  onChoose: (id: Id) => void
  className?: string
}) {
  return (
    <div role="tablist" aria-label={label} className={`flex gap-1 rounded-full bg-neutral-100 p-1 dark:bg-neutral-800 ${className}`}>
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={chosen === tab.id}
          onClick={() => onChoose(tab.id)}
          className="h-7 flex-1 rounded-full text-[13px] font-medium text-neutral-500 aria-selected:bg-white aria-selected:text-neutral-900 aria-selected:shadow-sm dark:aria-selected:bg-neutral-700 dark:aria-selected:text-white"
        >
          {tab.label}
        </button>
      ))}
    </div>
  )
}
