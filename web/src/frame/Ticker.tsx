import { useEffect, useState, type TransitionEvent } from 'react'
import { links } from '../links'
import { useModel, type View } from '../model'
import type { ToolId } from '../tools'

type Target = { link: string } | { tool: ToolId } | { view: View }

interface TickerItem {
  tag: string
  text: string
  target: Target
}

const items: TickerItem[] = [
  { tag: '热门', text: '全民超值积分活动进行中', target: { link: links.eventsPage } },
  { tag: '新', text: 'Claude Desktop 已支持接入Corvel网关', target: { tool: 'claude' } },
  { tag: '福利', text: '月订阅首月立减 10 元', target: { view: 'plans' } },
  { tag: '公告', text: 'WorkBuddy 已支持Corvel积分', target: { tool: 'workbuddy' } },
]

// A copy of the first item after the last lets the wrap slide forward like every other step.
const strip = [...items, items[0]!]
const rotateMs = 3_000

/** One promotion at a time, moving on every 3 seconds unless hovered or focused. */
export function Ticker({ className = '' }: { className?: string }) {
  const { edition, tools, blocked, selectTool, openView, openLink, chooseEdition } = useModel()
  const [position, setPosition] = useState(0)
  const [paused, setPaused] = useState(false)

  useEffect(() => {
    if (paused) return
    // From the copy as well, should its settling ever be missed.
    const timer = setInterval(() => setPosition((current) => (current % items.length) + 1), rotateMs)
    return () => clearInterval(timer)
  }, [paused])

  // Once the slide onto the copy has ended, the real first item takes its place unseen.
  const settle = (event: TransitionEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || position !== items.length) return
    setPosition(0)
  }

  const choose = ({ target }: TickerItem) => {
    if ('link' in target) return openLink(target.link)
    if (edition === 'advanced') {
      if ('view' in target) openView(target.view)
      else if (tools.task === null) selectTool(target.tool)
      return
    }
    if (blocked) return
    if ('tool' in target) {
      selectTool(target.tool)
    } else {
      chooseEdition('advanced')
      openView(target.view)
    }
  }

  const shown = position % items.length
  return (
    <div
      aria-label="工具广告"
      className={`relative h-8 overflow-hidden ${className}`}
      onMouseEnter={() => setPaused(true)}
      onMouseLeave={() => setPaused(false)}
      onFocus={() => setPaused(true)}
      onBlur={() => setPaused(false)}
    >
      <div
        // Every move is a slide but the jump back to the first item.
        className={position === 0 ? '' : 'transition-transform duration-500 ease-out'}
        style={{ transform: `translateY(-${position * 2}rem)` }}
        onTransitionEnd={settle}
      >
        {strip.map((item, place) => (
          <button
            key={place}
            type="button"
            tabIndex={place === shown ? 0 : -1}
            aria-hidden={place !== shown}
            onClick={() => choose(item)}
            className="flex h-8 w-full items-center gap-2 text-left text-[12px] text-neutral-600 hover:text-neutral-900 dark:text-neutral-300 dark:hover:text-white"
          >
            <span className="shrink-0 rounded-full bg-amber-100 px-1.5 py-0.5 text-[11px] font-medium text-amber-700 dark:bg-amber-500/20 dark:text-amber-300">
              {item.tag}
            </span>
            <span className="min-w-0 flex-1 truncate">{item.text}</span>
            <span className="shrink-0 text-neutral-400">›</span>
          </button>
        ))}
      </div>
    </div>
  )
}
