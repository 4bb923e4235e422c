import type { MouseEvent } from 'react'
import { productName } from '../lib/product'
import type { WindowAction } from '../native/types'

function isOnControl(event: MouseEvent): boolean {
  return event.target instanceof Element && event.target.closest('button, a, input, select, textarea') !== null
}

/** The page's own title bar: pressing it moves the window, a double click maximises it. */
export function TitleBar({ windowControl }: { windowControl: (action: WindowAction) => Promise<void> }) {
  // Window control failures leave the window as it is; there is nothing to tell the user.
  const ask = (action: WindowAction) => void windowControl(action).catch(() => {})
  return (
    <header
      className="flex h-11 shrink-0 select-none items-center gap-2 border-b border-neutral-200 pl-24 pr-4 dark:border-neutral-800"
      onMouseDown={(event) => {
        if (event.button === 0 && event.detail === 1 && !isOnControl(event)) ask('drag')
      }}
      onDoubleClick={(event) => {
        if (!isOnControl(event)) ask('toggle-maximize')
      }}
    >
      <img src="/brand-logo.png" alt="" className="size-3.5" draggable={false} />
      <span className="text-[13px] font-semibold tracking-tight">{productName}</span>
    </header>
  )
}
