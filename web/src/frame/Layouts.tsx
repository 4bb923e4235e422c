import { lazy, Suspense, useLayoutEffect } from 'react'
import { markFirstView } from '../bootstrap/startupMarks'
import { BasicToolPanel } from '../views/BasicToolPanel'
import { ViewBoundary } from './FailureBoundary'
import { BasicTabs } from './Header'
import { TitleBar } from './TitleBar'
import { Ticker } from './Ticker'

// The advanced edition's frame and views load only once that edition is shown.
const AdvancedFrame = lazy(() => import('./AdvancedLayout'))

/** The compact panel: tabs, the current tool's panel and the ticker. */
export function BasicLayout() {
  useLayoutEffect(markFirstView, [])
  return (
    <>
      <TitleBar showSidebarToggle={false} />
      <BasicTabs />
      <main className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto px-5">
        <ViewBoundary>
          <BasicToolPanel />
        </ViewBoundary>
      </main>
      <footer className="shrink-0 border-t border-neutral-200 px-4 dark:border-neutral-800">
        <Ticker />
      </footer>
    </>
  )
}

/** Sidebar, header and one view at a time. */
export function AdvancedLayout() {
  return (
    <Suspense fallback={null}>
      <AdvancedFrame />
    </Suspense>
  )
}
