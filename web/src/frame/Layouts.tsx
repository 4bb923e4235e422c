import { useModel } from '../model'
import { BasicToolPanel } from '../views/BasicToolPanel'
import { ViewArea } from '../views/ViewArea'
import { AdvancedHeader, BasicTabs } from './Header'
import { Sidebar } from './Sidebar'
import { EditionSwitch, TitleBar } from './TitleBar'
import { Ticker } from './Ticker'

/** The compact panel: tabs, the current tool's panel and the ticker. */
export function BasicLayout() {
  return (
    <>
      <TitleBar showSidebarToggle={false} />
      <BasicTabs />
      <main className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto px-5">
        <BasicToolPanel />
      </main>
      <footer className="shrink-0 border-t border-neutral-200 px-4 dark:border-neutral-800">
        <Ticker />
      </footer>
    </>
  )
}

/** Sidebar, header and one view at a time. */
export function AdvancedLayout() {
  const { width, view, tool } = useModel()
  const withSidebar = width >= 768
  return (
    <>
      <TitleBar showSidebarToggle={withSidebar} />
      <div className="flex min-h-0 flex-1">
        {withSidebar && <Sidebar />}
        <div className="flex min-w-0 flex-1 flex-col">
          <div className="flex h-9 shrink-0 items-center justify-between border-b border-neutral-200 px-4 text-[12px] text-neutral-500 dark:border-neutral-800">
            <span>完整功能</span>
            <EditionSwitch />
          </div>
          <AdvancedHeader />
          {/* A scroll area of its own per view and tool, so each view opens at its top. */}
          <main key={`${view}:${tool}`} className="min-h-0 flex-1 overflow-y-auto">
            <ViewArea />
          </main>
        </div>
      </div>
    </>
  )
}
