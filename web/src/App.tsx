import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import type { SignInMode } from './account/signInForm'
import { applyOps, defaultCatalogue } from './catalogue/offers'
import { builtInPrices, loadPrices } from './catalogue/pricing'
import { desktop } from './desktop'
import { CelebrationDialog } from './frame/CelebrationDialog'
import { ForcedUpdateDialog } from './frame/ForcedUpdateDialog'
import { FrameContext, type Frame } from './frame/FrameContext'
import { AdvancedLayout, BasicLayout } from './frame/Layouts'
import { useToast } from './frame/useToast'
import { useWindowWidth } from './frame/useWindowWidth'
import { clearManagedConfig } from './launch/clear'
import { ModelContext, type Celebration, type Edition, type Model, type View } from './model'
import type { Service } from './service/service'
import { useAccount } from './state/useAccount'
import { useClientSettings } from './state/useClientSettings'
import { useDesktopRelease } from './state/useDesktopRelease'
import { useLauncher } from './state/useLauncher'
import { useOfficialAccounts } from './state/useOfficialAccounts'
import { useTools } from './state/useTools'
import { pageStorage } from './storage/persistent'
import { usePersistentState } from './storage/usePersistentState'
import { offeredToolOr, offeredTools, toolIds, type ToolId } from './tools'
import { useUpdateLookup } from './update/lookup'
import { useSelfUpdate } from './update/useSelfUpdate'

/** The application: the frame of both editions around the current view, over the page's one service client. */
export default function App({ service }: { service: Service }) {
  const shell = desktop()!
  const [toast, showToast] = useToast()
  const updateOffer = useUpdateLookup(shell.updater)
  const { progress: updateProgress, start: startUpdate } = useSelfUpdate(shell.updater, showToast)
  const frame = useMemo<Frame>(
    () => ({ showToast, updateOffer, updateProgress, startUpdate }),
    [showToast, updateOffer, updateProgress, startUpdate],
  )

  const [catalogue, setCatalogue] = useState(defaultCatalogue)
  const [prices, setPrices] = useState(builtInPrices)
  const [storedEdition, setStoredEdition] = usePersistentState<string>('edition', 'basic')
  const edition: Edition = storedEdition === 'advanced' ? 'advanced' : 'basic'
  const [dark, setDark] = usePersistentState('dark', false)
  const [collapsed, setCollapsed] = usePersistentState('collapsed', false)
  const [storedTool, setStoredTool] = usePersistentState<ToolId>('tool', 'codex')
  const [view, setView] = useState<View>('home')
  const [signInMode, setSignInMode] = useState<SignInMode>('login')
  const [celebration, setCelebration] = useState<Celebration | null>(null)
  const width = useWindowWidth()

  const account = useAccount(service, catalogue, showToast)
  const settings = useClientSettings(shell.native, showToast)
  const forgetRunRef = useRef<(tool: ToolId) => void>(() => {})
  const tools = useTools(
    shell.native,
    service,
    showToast,
    useCallback((tool: ToolId) => forgetRunRef.current(tool), []),
  )
  const setMethodRef = useRef<(tool: ToolId, method: 'official') => void>(() => {})
  const official = useOfficialAccounts(
    shell.native,
    showToast,
    useCallback((tool: ToolId) => setMethodRef.current(tool, 'official'), []),
  )
  const openPlans = useCallback(() => setView('plans'), [])
  const launcher = useLauncher({ bridge: shell.native, service, showToast, openPlans, account, settings, official, tools })
  setMethodRef.current = launcher.setMethod
  forgetRunRef.current = launcher.forgetRun
  const release = useDesktopRelease(service, shell.version)

  // A 401 ended the session: the page shows it signed out at once.
  useEffect(() => service.onSessionLost(account.forget), [service, account.forget])

  const offered = useMemo(() => offeredTools(catalogue.tools), [catalogue.tools])
  // A tool that is not offered gives way on every change of tool (selectTool); switches
  // that arrive later leave the current tool alone.
  const tool = toolIds.includes(storedTool) ? storedTool : 'codex'
  const selectTool = useCallback(
    (next: ToolId, keepView = false) => {
      setStoredTool(offeredToolOr(next, catalogue.tools))
      if (!keepView) setView('home')
    },
    [catalogue.tools, setStoredTool],
  )

  useEffect(() => {
    document.documentElement.classList.toggle('dark', dark)
  }, [dark])

  useEffect(() => {
    shell.native.windowControl(edition === 'basic' ? 'compact' : 'regular').catch(() => {})
  }, [edition, shell])

  // Every opening of the advanced edition loads prices, offers, the account and the Codex sign-ins.
  useEffect(() => {
    if (edition !== 'advanced') return
    let open = true
    void loadPrices({ store: pageStorage(), fetchPricing: service.pricing, apply: setPrices })
    service.ops().then((ops) => open && setCatalogue(applyOps(defaultCatalogue(), ops)), () => {})
    account.restore(() => open).catch(() => {})
    official.load()
    return () => {
      open = false
    }
    // Loads once per opening; the loaders themselves are stable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [edition])

  const openLink = useCallback(
    (url: string) => {
      if (!url) {
        showToast('链接待配置，请稍后再试')
        return
      }
      shell.native.openExternal(url).catch(() => showToast('无法打开链接'))
    },
    [shell, showToast],
  )

  const openOrCopy = useCallback(
    (url: string) => {
      shell.native.openExternal(url).catch(() =>
        navigator.clipboard.writeText(url).then(
          () => showToast('链接已复制，请在浏览器中打开'),
          () => {},
        ),
      )
    },
    [shell, showToast],
  )

  // The Claude Desktop mirror's package, for the line on its home view.
  useEffect(() => {
    if (tool === 'claude') tools.loadMirror()
  }, [tool, tools.loadMirror])

  // Signing out takes the relay key out of every tool the page configured. Nobody waits for
  // the clearings; the current configuration is read again once they have all ended.
  const signOut = useCallback(() => {
    const clearings = toolIds.map((tool) => clearManagedConfig(shell.native, tool))
    void Promise.allSettled(clearings).then(settings.readCurrentConfig)
    service.logout()
    account.forget()
    setView('home')
    showToast('已退出')
  }, [shell, service, account, settings.readCurrentConfig, showToast])

  const openSignIn = useCallback((mode: SignInMode) => {
    setSignInMode(mode)
    setView('login')
  }, [])

  const chooseEdition = useCallback(
    (next: Edition) => {
      setStoredEdition(next)
      setView('home')
      setCelebration(null)
    },
    [setStoredEdition],
  )

  const blocked = tools.task !== null || settings.clearing !== null || official.authorizing !== null

  const model: Model = {
    shell,
    service,
    catalogue,
    prices,
    account,
    official,
    tools,
    settings,
    launcher,
    edition,
    chooseEdition,
    dark,
    toggleDark: () => setDark((value) => !value),
    collapsed,
    toggleCollapsed: () => setCollapsed((value) => !value),
    offered,
    tool,
    selectTool,
    view,
    openView: setView,
    signInMode,
    openSignIn,
    requireSignIn: () => {
      setView('login')
      showToast('请先登录')
    },
    openLink,
    openOrCopy,
    release,
    showCelebration: setCelebration,
    signOut,
    blocked,
    width,
  }

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return
      if (celebration) setCelebration(null)
      else if (view !== 'home') setView('home')
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [celebration, view])

  return (
    <FrameContext.Provider value={frame}>
      <ModelContext.Provider value={model}>
        <div className="flex h-screen flex-col overflow-hidden bg-neutral-50 font-sans text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100">
          <div inert={release.unsupported} className="flex min-h-0 flex-1 flex-col">
            {edition === 'basic' ? <BasicLayout /> : <AdvancedLayout />}
          </div>
          {toast !== null && (
            <div role="status" className="pointer-events-none fixed inset-x-0 top-12 z-[60] flex justify-center">
              <span className="max-w-[80%] rounded-full bg-neutral-900 px-4 py-1.5 text-center text-[13px] text-white shadow-lg dark:bg-white dark:text-neutral-900">
                {toast}
              </span>
            </div>
          )}
          {edition === 'advanced' && celebration && <CelebrationDialog celebration={celebration} onClose={() => setCelebration(null)} />}
          {release.unsupported && release.release && (
            <ForcedUpdateDialog version={shell.version} release={release.release} onDownload={() => openOrCopy(release.release?.updateUrl ?? '')} />
          )}
        </div>
      </ModelContext.Provider>
    </FrameContext.Provider>
  )
}
