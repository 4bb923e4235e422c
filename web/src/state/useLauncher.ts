import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { effectiveModel } from '../catalogue/offers'
import type { ShowToast } from '../frame/useToast'
import { configureAndLaunch, type Method } from '../launch/configure'
import { watchRun } from '../launch/watch'
import { toError } from '../lib/errors'
import type { DesktopBridge } from '../native/bridge'
import { showFailure } from '../service/request'
import type { Service } from '../service/service'
import { usePersistentState } from '../storage/usePersistentState'
import { toolIds, toolName, type ToolId } from '../tools'
import type { AccountState } from './useAccount'
import type { ClientSettingsState } from './useClientSettings'
import type { OfficialAccountsState } from './useOfficialAccounts'
import type { ToolsState } from './useTools'

export type MethodChoice = Record<ToolId, Method | ''>

const defaultMethods: MethodChoice = { codex: 'sub', claude: 'sub', workbuddy: 'sub' }

export interface UsageRecord {
  tool: ToolId
  model: string
  cost: number
}

interface LauncherDeps {
  bridge: DesktopBridge
  service: Service
  showToast: ShowToast
  openPlans: () => void
  account: AccountState
  settings: ClientSettingsState
  official: OfficialAccountsState
  tools: ToolsState
}

/** The connection method per tool, and the one launch, run and stop at a time. */
export function useLauncher({ bridge, service, showToast, openPlans, account, settings, official, tools }: LauncherDeps) {
  const [methods, setMethods] = usePersistentState<MethodChoice>('method', defaultMethods)
  const [onboarded, setOnboarded] = usePersistentState('onboarded', false)
  const [running, setRunning] = useState<{ tool: ToolId; launchedAt: number } | null>(null)
  const [configuring, setConfiguring] = useState<ToolId | null>(null)
  const [stopping, setStopping] = useState<ToolId | null>(null)
  const [usage, setUsage] = useState<UsageRecord | null>(null)
  const [now, setNow] = useState(() => Date.now())
  const busy = useRef({ configuring: false, stopping: false })
  const runningRef = useRef(running)
  runningRef.current = running

  const setMethod = useCallback((tool: ToolId, method: Method) => setMethods((current) => ({ ...current, [tool]: method })), [setMethods])

  useEffect(() => {
    if (!account.signedIn) return
    setMethods((current) => {
      const missing = toolIds.filter((tool) => !current[tool])
      if (missing.length === 0) return current
      const filled = { ...current }
      for (const tool of missing) filled[tool] = 'sub'
      return filled
    })
  }, [account.signedIn, setMethods])

  // The run clock.
  useEffect(() => {
    if (!running) return
    const timer = setInterval(() => setNow(Date.now()), 1_000)
    return () => clearInterval(timer)
  }, [running])

  useEffect(() => {
    if (!running) return
    const name = toolName(running.tool)
    return watchRun({
      launchedAt: running.launchedAt,
      isRunning: () => bridge.isRunning(running.tool),
      onEnded: (end) => {
        setUsage(null)
        setRunning(null)
        showToast(end === 'closed' ? `${name} 已关闭` : `${name} 没有成功启动，已重置状态`)
      },
    })
  }, [running, bridge, showToast])

  const stopTool = useCallback(
    async (tool: ToolId) => {
      if (busy.current.stopping) return
      busy.current.stopping = true
      setUsage(null)
      setStopping(tool)
      const name = toolName(tool)
      try {
        const outcome = await bridge.stop(tool)
        if (outcome.stopped) {
          setRunning(null)
          showToast(`${name} 已停止`)
        } else {
          showToast(`${name} 没能停掉，仍在运行：${(outcome.remaining ?? []).join('、')}`, 5_200)
        }
      } catch (reason) {
        showToast(toError(reason).message || '停止失败', 5_200)
      } finally {
        busy.current.stopping = false
        setStopping(null)
      }
    },
    [bridge, showToast],
  )

  /** The tool is gone (uninstalled): its run, if it is the running tool, ends here. */
  const forgetRun = useCallback((tool: ToolId) => {
    if (runningRef.current?.tool !== tool) return
    setUsage(null)
    setRunning(null)
  }, [])

  const launchTool = useCallback(
    async (tool: ToolId) => {
      const name = toolName(tool)
      const method = methods[tool] || undefined
      const isRunningTool = runningRef.current?.tool === tool
      if (!isRunningTool && !tools.setup[tool].installed) showToast(`${name} 还没安装，装好后才能真正启动`, 4_500)
      if (!isRunningTool && method === 'api' && !settings.configured) showToast(`自定义 API 还没配置，启动后 ${name} 将没有可用的接口`, 5_200)
      if (isRunningTool) {
        await stopTool(tool)
        return
      }
      if (method === 'sub') {
        const model = effectiveModel(account.tier, account.proCard, settings.selModel[tool])
        if (model === null) {
          showToast('该模型需要 Pro 订阅卡')
          openPlans()
          return
        }
        if (account.points <= 0) {
          showToast('积分不足，请先充值')
          openPlans()
          return
        }
        setUsage({ tool, model, cost: 0 })
      }
      if (busy.current.configuring || busy.current.stopping) return
      busy.current.configuring = true
      setConfiguring(tool)
      try {
        await configureAndLaunch(
          { bridge, service, showToast },
          {
            tool,
            method,
            signedIn: account.signedIn,
            selectedModel: settings.selModel[tool],
            api: settings.api,
            officialAccountId: official.activeAccount(tool)?.id ?? null,
          },
        )
        service.track('config_ok', tool, method)
        if (runningRef.current && runningRef.current.tool !== tool) setUsage(null)
        const launchedAt = Date.now()
        setRunning({ tool, launchedAt })
        setNow(launchedAt)
      } catch (reason) {
        setUsage(null)
        showFailure(reason, (message) => {
          service.track('config_fail', tool, `${method ?? ''}: ${message || '启动失败'}`)
          showToast(message || `${name} 启动失败`, 6_000)
        })
      } finally {
        busy.current.configuring = false
        setConfiguring(null)
        // Whatever got written before a failure is what the tool now reads.
        settings.readCurrentConfig()
      }
    },
    [methods, tools.setup, settings, account, official, bridge, service, showToast, openPlans, stopTool],
  )

  return useMemo(() => {
    const connected = (tool: ToolId) => {
      const method = methods[tool]
      if (method === 'official') return official.activeAccount(tool) !== null
      if (method === 'api') return settings.configured
      if (method === 'sub') return account.signedIn
      return false
    }
    const connectionValue = (tool: ToolId) => {
      const method = methods[tool]
      if (method === 'official') return official.activeAccount(tool)?.email ?? ''
      if (method === 'api') return settings.api.name
      if (method === 'sub') return `Corvel积分 · ${settings.selModel[tool]}`
      return ''
    }
    const ready = (tool: ToolId) => tools.setup[tool].installed && connected(tool)
    const nextStep = (tool: ToolId): 'install' | 'cfg' | null => {
      if (!tools.setup[tool].installed) return 'install'
      return connected(tool) ? null : 'cfg'
    }
    return {
      methods,
      setMethod,
      onboarded,
      setOnboarded,
      running,
      configuring,
      stopping,
      usage,
      now,
      connected,
      connectionValue,
      ready,
      nextStep,
      launchTool,
      stopTool,
      forgetRun,
    }
  }, [methods, setMethod, onboarded, setOnboarded, running, configuring, stopping, usage, now, official, settings, account.signedIn, tools.setup, launchTool, stopTool, forgetRun])
}

export type LauncherState = ReturnType<typeof useLauncher>
