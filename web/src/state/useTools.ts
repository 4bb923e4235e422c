import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import type { ShowToast } from '../frame/useToast'
import { toError } from '../lib/errors'
import type { DesktopBridge } from '../native/bridge'
import type { UpdateCheck } from '../native/types'
import type { Service } from '../service/service'
import { usePersistentState } from '../storage/usePersistentState'
import { toolIds, toolName, type ToolId } from '../tools'

export interface ToolSetup {
  installed: boolean
  zh: boolean
  version: string | null
}

export interface InstallTask {
  tool: ToolId
  step: 'install'
  percent: number
}

const notInstalled: ToolSetup = { installed: false, zh: false, version: null }
const defaultSetup: Record<ToolId, ToolSetup> = { codex: notInstalled, claude: notInstalled, workbuddy: notInstalled }

const followUpChecks = 4
const followUpPauseMs = 1_500

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))
const installable = (tool: ToolId): tool is 'codex' | 'claude' => tool === 'codex' || tool === 'claude'

/** What the page knows of each tool's installation, and the one install task at a time. */
export function useTools(bridge: DesktopBridge, service: Service, showToast: ShowToast) {
  const [setup, setSetup] = usePersistentState<Record<ToolId, ToolSetup>>('setup', defaultSetup)
  const [updates, setUpdates] = useState<Partial<Record<ToolId, { latest: string | null; available: boolean }>>>({})
  const [task, setTask] = useState<InstallTask | null>(null)
  const [lastFailure, setLastFailure] = useState<{ tool: ToolId; step: 'install' } | null>(null)
  const taskRunning = useRef(false)

  const updateSetup = useCallback(
    (tool: ToolId, change: Partial<ToolSetup>) => setSetup((current) => ({ ...current, [tool]: { ...current[tool], ...change } })),
    [setSetup],
  )
  const takeUpdate = useCallback(
    (tool: ToolId, check: UpdateCheck) => setUpdates((current) => ({ ...current, [tool]: { latest: check.latest, available: check.available } })),
    [],
  )

  // At every start: detection, then the update checks of the installable tools.
  useEffect(() => {
    let live = true
    void (async () => {
      try {
        const rows = await bridge.detect()
        if (!live) return
        for (const row of rows) {
          if (!toolIds.includes(row.id as ToolId)) continue
          const tool = row.id as ToolId
          setSetup((current) => ({
            ...current,
            [tool]: { ...current[tool], installed: row.installed, version: row.installed ? current[tool].version : null },
          }))
        }
      } catch {
        // Keeps what the page knew.
      }
      for (const tool of ['codex', 'claude'] as const) {
        try {
          const check = await bridge.checkUpdate(tool)
          if (!live) return
          if (check.installed) updateSetup(tool, { version: check.current })
          takeUpdate(tool, check)
        } catch {
          // Keeps what the page knew.
        }
      }
    })()
    return () => {
      live = false
    }
  }, [bridge, setSetup, updateSetup, takeUpdate])

  const runInstall = useCallback(
    async (tool: ToolId): Promise<boolean> => {
      if (taskRunning.current) return false
      const name = toolName(tool)
      if (!installable(tool) || !bridge.canInstall(tool)) {
        showToast(`${name} 暂不支持一键安装，请从官网下载`)
        return false
      }
      taskRunning.current = true
      setLastFailure(null)
      setTask({ tool, step: 'install', percent: 0 })
      try {
        await bridge.install(tool, (percent) => setTask((current) => (current ? { ...current, percent } : current)))
        let answer: UpdateCheck | null = null
        for (let ask = 0; ask <= followUpChecks; ask++) {
          if (ask > 0) await sleep(followUpPauseMs)
          answer = await bridge.checkUpdate(tool).catch(() => answer)
          if (answer?.installed) break
        }
        if (answer) {
          updateSetup(tool, { installed: answer.installed, ...(answer.current !== null ? { version: answer.current } : {}) })
          takeUpdate(tool, answer)
        } else {
          updateSetup(tool, { installed: true })
        }
        if (!answer) showToast(`${name} 安装流程已结束，但读不到版本，请打开确认`, 4_200)
        else if (!answer.installed) showToast(`${name} 安装流程已结束，仍未检测到安装`, 4_200)
        else if (answer.available && answer.latest) showToast(`已安装 v${answer.current}，但仍有 v${answer.latest} 可用`, 4_200)
        else showToast(`${name} 已是最新版本 v${answer.current}`, 4_200)
        service.track('install_ok', tool)
        return true
      } catch (reason) {
        const message = toError(reason).message
        service.track('install_fail', tool, message)
        setLastFailure({ tool, step: 'install' })
        showToast(message, 6_000)
        return false
      } finally {
        taskRunning.current = false
        setTask(null)
      }
    },
    [bridge, service, showToast, updateSetup, takeUpdate],
  )

  return useMemo(
    () => ({
      setup,
      updates,
      hasUpdate: (tool: ToolId) => updates[tool]?.available === true,
      task,
      lastFailure,
      runInstall,
      /** An install cannot be cut short; the task goes on. */
      cancelTask: () => showToast('任务正在进行，暂不能取消'),
    }),
    [setup, updates, task, lastFailure, runInstall, showToast],
  )
}

export type ToolsState = ReturnType<typeof useTools>
