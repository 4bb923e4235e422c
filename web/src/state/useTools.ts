import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import type { ShowToast } from '../frame/useToast'
import { toError } from '../lib/errors'
import type { DesktopBridge } from '../native/bridge'
import type { UpdateCheck } from '../native/types'
import type { MirrorAnswer } from '../service/answers'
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
const justCheckedMs = 2_000
const uninstallToastMs = 5_200

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))
const installable = (tool: ToolId): tool is 'codex' | 'claude' => tool === 'codex' || tool === 'claude'

/** The uninstall's toast: what was removed, and the first note. */
function uninstallSummary(removed: string[], notes: string[]): string {
  const result = removed.length > 0 ? `已删除：${removed.join('，')}` : '已完成卸载'
  return notes.length > 0 ? `${result}；${notes[0]}` : result
}

/**
 * What the page knows of each tool's installation, the one install task at a time, the
 * update checks and uninstalls, and the Claude Desktop mirror's package. `onUninstalled`
 * hears of every tool that an uninstall went through for.
 */
export function useTools(bridge: DesktopBridge, service: Service, showToast: ShowToast, onUninstalled: (tool: ToolId) => void) {
  const [setup, setSetup] = usePersistentState<Record<ToolId, ToolSetup>>('setup', defaultSetup)
  const [updates, setUpdates] = useState<Partial<Record<ToolId, { latest: string | null; available: boolean }>>>({})
  const [task, setTask] = useState<InstallTask | null>(null)
  const [lastFailure, setLastFailure] = useState<{ tool: ToolId; step: 'install' } | null>(null)
  const [checking, setChecking] = useState<ToolId | null>(null)
  const [justChecked, setJustChecked] = useState<ToolId | null>(null)
  const [uninstalling, setUninstalling] = useState<ToolId | null>(null)
  const [mirror, setMirror] = useState<MirrorAnswer | null>(null)
  const taskRunning = useRef(false)
  const mirrorAsked = useRef(false)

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

  const checkToolUpdate = useCallback(
    async (tool: ToolId) => {
      const name = toolName(tool)
      if (!installable(tool) || !bridge.canInstall(tool)) {
        showToast(`${name} 暂不支持检查更新`)
        return
      }
      setChecking(tool)
      try {
        const answer = await bridge.checkUpdate(tool)
        updateSetup(tool, { installed: answer.installed, version: answer.current })
        takeUpdate(tool, answer)
        if (answer.available && answer.latest) {
          showToast(`发现新版本 ${answer.latest}`)
        } else {
          setJustChecked(tool)
          setTimeout(() => setJustChecked((current) => (current === tool ? null : current)), justCheckedMs)
        }
      } catch (reason) {
        showToast(toError(reason).message || '检查更新失败')
      } finally {
        setChecking(null)
      }
    },
    [bridge, showToast, updateSetup, takeUpdate],
  )

  const uninstallTool = useCallback(
    async (tool: ToolId) => {
      const name = toolName(tool)
      setUninstalling(tool)
      try {
        const outcome = await bridge.uninstall(tool)
        const stillInstalled = await bridge.detect().then(
          (rows) => rows.some((row) => row.id === tool && row.installed),
          () => false,
        )
        updateSetup(tool, { installed: stillInstalled, zh: false, version: null })
        onUninstalled(tool)
        if (stillInstalled) showToast(`卸载未完成，系统里仍能检测到 ${name}`, uninstallToastMs)
        else showToast(`${name} 已卸载 · ${uninstallSummary(outcome.removed ?? [], outcome.notes ?? [])}`, uninstallToastMs)
      } catch (reason) {
        showToast(`卸载 ${name} 失败：${toError(reason).message}`, uninstallToastMs)
      } finally {
        setUninstalling(null)
      }
    },
    [bridge, showToast, updateSetup, onUninstalled],
  )

  // Asked while Claude Desktop is the current tool and nothing is held; a failed ask is
  // made again the next time.
  const loadMirror = useCallback(() => {
    if (mirrorAsked.current) return
    mirrorAsked.current = true
    service.claudeMirror().then(setMirror, () => {
      mirrorAsked.current = false
    })
  }, [service])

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
      checking,
      justChecked,
      checkToolUpdate,
      uninstalling,
      uninstallTool,
      mirror,
      loadMirror,
    }),
    [setup, updates, task, lastFailure, runInstall, showToast, checking, justChecked, checkToolUpdate, uninstalling, uninstallTool, mirror, loadMirror],
  )
}

export type ToolsState = ReturnType<typeof useTools>
