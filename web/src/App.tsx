import { useMemo } from 'react'
import { desktop } from './desktop'
import { FrameContext, type Frame } from './frame/FrameContext'
import { TitleBar } from './frame/TitleBar'
import { useToast } from './frame/useToast'
import { useUpdateLookup } from './update/lookup'
import { useSelfUpdate } from './update/useSelfUpdate'

/** The application frame: title bar, toast line and the content area the views fill. */
export default function App() {
  const shell = desktop()!
  const [toast, showToast] = useToast()
  const updateOffer = useUpdateLookup(shell.updater)
  const { progress: updateProgress, start: startUpdate } = useSelfUpdate(shell.updater, showToast)
  const frame = useMemo<Frame>(
    () => ({ showToast, updateOffer, updateProgress, startUpdate }),
    [showToast, updateOffer, updateProgress, startUpdate],
  )

  return (
    <FrameContext.Provider value={frame}>
      <div className="flex h-screen flex-col bg-white text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100">
        <TitleBar windowControl={shell.native.windowControl} />
        {toast !== null && (
          <div role="status" className="pointer-events-none fixed inset-x-0 top-12 z-50 flex justify-center">
            <span className="rounded-full bg-neutral-900 px-4 py-1.5 text-[13px] text-white shadow-lg dark:bg-white dark:text-neutral-900">
              {toast}
            </span>
          </div>
        )}
        <main className="min-h-0 flex-1 overflow-y-auto" />
      </div>
    </FrameContext.Provider>
  )
}
