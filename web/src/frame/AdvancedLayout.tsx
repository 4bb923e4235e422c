import { useLayoutEffect } from 'react'
import { markFirstView } from '../bootstrap/startupMarks'
import { useModel } from '../model'
import { ViewArea } from '../views/ViewArea'
import { AdvancedHeader } from './Header'
import { Sidebar } from './Sidebar'
import { EditionSwitch, TitleBar } from './TitleBar'

/** Sidebar, header and one view at a time. */
export default function AdvancedLayout() {
  const { width, view, tool } = useModel()
  useLayoutEffect(markFirstView, [])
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
