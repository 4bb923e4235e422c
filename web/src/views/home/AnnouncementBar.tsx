import { useEffect, useState } from 'react'
import { barEntries, type BarEntry, type Tone } from '../../announcements/announcements'
import { readDismissed, withDismissed, writeDismissed } from '../../announcements/dismissed'
import { useFrame } from '../../frame/FrameContext'
import { useModel } from '../../model'
import type { Announcement } from '../../service/records'
import { pageStorage } from '../../storage/persistent'

const rotationMs = 6_000

const tones: Record<Tone, { line: string; dot: string }> = {
  info: { line: 'bg-sky-50 text-sky-900 dark:bg-sky-500/10 dark:text-sky-100', dot: 'bg-sky-500' },
  warn: { line: 'bg-amber-50 text-amber-900 dark:bg-amber-500/10 dark:text-amber-100', dot: 'bg-amber-500' },
  promo: {
    line: 'bg-gradient-to-r from-violet-50 to-rose-50 text-violet-900 dark:from-violet-500/10 dark:to-rose-500/10 dark:text-violet-100',
    dot: 'bg-violet-500',
  },
  update: { line: 'bg-emerald-50 text-emerald-900 dark:bg-emerald-500/10 dark:text-emerald-100', dot: 'bg-emerald-500' },
}

function EntryAction({ entry }: { entry: BarEntry }) {
  const { openOrCopy } = useModel()
  const { updateProgress, startUpdate } = useFrame()
  const style = 'shrink-0 text-[12px] font-medium underline-offset-4 hover:underline disabled:no-underline disabled:opacity-60'
  if (entry.update) {
    return (
      <button type="button" className={style} disabled={updateProgress !== null} onClick={startUpdate}>
        {updateProgress !== null ? `${updateProgress}%` : '立即更新 →'}
      </button>
    )
  }
  if (!entry.linkUrl) return null
  const url = entry.linkUrl
  return (
    <button type="button" className={style} onClick={() => openOrCopy(url)}>
      {entry.linkText ?? '查看详情'} →
    </button>
  )
}

/** Announcements and the application's update notice, one line at a time, at the top of home. */
export function AnnouncementBar() {
  const { service, account, release } = useModel()
  const { updateProgress } = useFrame()
  const [items, setItems] = useState<Announcement[]>([])
  const [dismissed, setDismissed] = useState(() => readDismissed(pageStorage()))
  const [position, setPosition] = useState(0)
  const [open, setOpen] = useState(false)
  const [hovered, setHovered] = useState(false)
  const { load: loadRelease } = release

  useEffect(() => {
    service.announcements().then(setItems, () => {})
  }, [service, account.signedIn])
  useEffect(loadRelease, [loadRelease])

  const entries = barEntries(items, release.release, release, dismissed)
  const count = entries.length
  useEffect(() => {
    if (count < 2 || hovered || open) return
    const timer = setInterval(() => setPosition((current) => current + 1), rotationMs)
    return () => clearInterval(timer)
  }, [count, hovered, open])

  if (count === 0) return null
  const shown = position % count
  const entry = entries[shown]!
  const tone = tones[entry.tone]
  const title = entry.update && updateProgress !== null ? `正在更新 ${updateProgress}%` : entry.title
  const firstLine = entry.body.split('\n')[0]

  const dismiss = () => {
    const next = withDismissed(dismissed, entry.key)
    writeDismissed(pageStorage(), next)
    setDismissed(next)
    setOpen(false)
  }

  return (
    <section
      aria-label="公告"
      className={`overflow-hidden rounded-2xl ${tone.line}`}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <div className="flex h-9 items-center gap-2 px-3 text-[13px]">
        <span className={`size-1.5 shrink-0 rounded-full ${tone.dot}`} />
        <button
          type="button"
          aria-expanded={entry.body ? open : undefined}
          disabled={!entry.body}
          onClick={() => setOpen((current) => !current)}
          className="flex min-w-0 flex-1 items-baseline gap-2 text-left disabled:cursor-default"
        >
          <span className="truncate font-medium">{title}</span>
          {entry.body && !open && <span className="min-w-0 flex-1 truncate text-[12px] opacity-60">{firstLine}</span>}
        </button>
        <EntryAction entry={entry} />
        {count > 1 && (
          <button
            type="button"
            aria-label="下一条"
            onClick={() => {
              setPosition(shown + 1)
              setOpen(false)
            }}
            className="shrink-0 text-[11px] tabular-nums opacity-70 hover:opacity-100"
          >
            {shown + 1}/{count}
          </button>
        )}
        <button type="button" aria-label="关闭" onClick={dismiss} className="shrink-0 text-[15px] leading-none opacity-60 hover:opacity-100">
          ×
        </button>
      </div>
      {open && entry.body && <p className="whitespace-pre-line px-3 pb-3 pl-[26px] text-[12px] opacity-80">{entry.body}</p>}
    </section>
  )
}
