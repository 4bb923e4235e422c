import type { ReactNode } from 'react'
import { Icon, type IconName } from './icons'
import { Pill } from './pieces'

/** A grey heading, an optional note at its right, and a rounded, bordered list under it. */
export function Section({ title, note, children }: { title: string; note?: ReactNode; children: ReactNode }) {
  return (
    <section aria-label={title}>
      <div className="mb-1.5 flex items-center justify-between px-1 text-[12px] text-neutral-500">
        <h3 className="font-medium">{title}</h3>
        {note !== undefined && <span>{note}</span>}
      </div>
      <div className="divide-y divide-neutral-100 overflow-hidden rounded-2xl border border-neutral-200 bg-white dark:divide-neutral-800 dark:border-neutral-800 dark:bg-neutral-900">
        {children}
      </div>
    </section>
  )
}

interface RowProps {
  icon?: IconName
  title: ReactNode
  subtitle?: ReactNode
  right?: ReactNode
  onClick?: () => void
}

/** One line of a section; a clickable row without a right part shows a chevron. */
export function Row({ icon, title, subtitle, right, onClick }: RowProps) {
  const content = (
    <>
      {icon && (
        <span className="flex size-8 shrink-0 items-center justify-center rounded-xl bg-neutral-100 text-neutral-600 dark:bg-neutral-800 dark:text-neutral-300">
          <Icon name={icon} size={16} />
        </span>
      )}
      <span className="min-w-0 flex-1">
        <span className="block truncate text-[13px] font-medium">{title}</span>
        {subtitle !== undefined && <span className="block truncate text-[12px] text-neutral-500">{subtitle}</span>}
      </span>
      {right !== undefined ? right : onClick && <Icon name="chevron" size={14} className="shrink-0 text-neutral-400" />}
    </>
  )
  const layout = 'flex w-full items-center gap-3 px-3 py-2.5 text-left'
  if (!onClick) return <div className={layout}>{content}</div>
  return (
    <button type="button" onClick={onClick} className={`${layout} hover:bg-neutral-50 dark:hover:bg-neutral-800/60`}>
      {content}
    </button>
  )
}

/** An icon with a small gold dot, a text and an optional button. */
export function EmptyState({ icon, text, button }: { icon: IconName; text: string; button?: { label: string; run: () => void } }) {
  return (
    <div className="flex flex-col items-center gap-2 px-4 py-6 text-center">
      <span className="relative flex size-10 items-center justify-center rounded-full bg-neutral-100 text-neutral-500 dark:bg-neutral-800">
        <Icon name={icon} size={18} />
        <span className="absolute right-0.5 top-0.5 size-2 rounded-full bg-amber-400" />
      </span>
      <p className="text-[12px] text-neutral-500">{text}</p>
      {button && (
        <Pill look="soft" onClick={button.run}>
          {button.label}
        </Pill>
      )}
    </div>
  )
}
