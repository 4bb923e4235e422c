import { useEffect, useState, type ReactNode } from 'react'
import { useFrame } from '../../frame/FrameContext'
import { toError } from '../../lib/errors'
import { maskKey } from '../../lib/format'
import { useModel } from '../../model'
import type { ToolsState } from '../../state/useTools'
import { toolName, type ToolId } from '../../tools'
import { Pill } from '../../ui/pieces'

/** The connection the system saved last, whatever tool is shown. */
export function CurrentConfigBox() {
  const { tool, account, settings } = useModel()
  const { readCurrentConfig, currentConfig } = settings
  const { apiBase, apiKey } = account.gateway
  useEffect(() => {
    readCurrentConfig()
  }, [tool, apiBase, apiKey, readCurrentConfig])

  return (
    <section className="rounded-2xl border border-neutral-200 bg-white p-4 text-[12px] dark:border-neutral-800 dark:bg-neutral-900">
      <h3 className="mb-2 text-[13px] font-medium">当前配置</h3>
      {currentConfig === undefined && <p className="text-neutral-500">读取中…</p>}
      {currentConfig === null && <p className="text-neutral-500">当前没有 TAVO 受管配置</p>}
      {currentConfig && (
        <dl className="grid grid-cols-[5.5rem_1fr] gap-y-1">
          <dt className="text-neutral-500">Base URL</dt>
          <dd className="truncate font-mono">{currentConfig.requestUrl || '—'}</dd>
          <dt className="text-neutral-500">API Key</dt>
          <dd className="font-mono">{maskKey(currentConfig.apiKey)}</dd>
          <dt className="text-neutral-500">Model</dt>
          <dd className="truncate font-mono">{currentConfig.model || '—'}</dd>
        </dl>
      )}
    </section>
  )
}

type Confirmable = 'clear' | 'uninstall'

/**
 * An action that asks first: its button opens a red confirmation (showing `busyLabel` and
 * disabled while the action runs) with "取消".
 */
function ConfirmedAction({ button, confirm }: { button: ReactNode; confirm: { label: string; busyLabel: string; busy: boolean; open: boolean; run: () => void; close: () => void } }) {
  if (!confirm.open && !confirm.busy) return button
  return (
    <>
      <Pill
        className="!bg-red-600 !text-white"
        disabled={confirm.busy}
        onClick={() => {
          confirm.close()
          confirm.run()
        }}
      >
        {confirm.busy ? confirm.busyLabel : confirm.label}
      </Pill>
      {!confirm.busy && (
        <Pill look="ghost" onClick={confirm.close}>
          取消
        </Pill>
      )}
    </>
  )
}

function updateLabel(tools: ToolsState, tool: ToolId): string {
  if (tools.checking === tool) return '检查中…'
  if (tools.justChecked === tool) return '已是最新'
  const update = tools.updates[tool]
  return update?.available ? `发现新版本 ${update.latest}` : '检查更新'
}

/** Test, check for an update, open the configuration folder, clear, and uninstall at the right. */
export function ActionRow() {
  const { shell, tool, tools, launcher, settings, openView } = useModel()
  const { showToast } = useFrame()
  // One confirmation at a time: opening one closes the other.
  const [confirming, setConfirming] = useState<Confirmable | null>(null)
  const confirmation = (action: Confirmable) => ({ open: confirming === action, close: () => setConfirming(null) })
  const clearing = settings.clearing === tool
  const uninstalling = tools.uninstalling === tool
  const taskOfTool = tools.task?.tool === tool

  const openFolder = () => {
    shell.native.openLocation(tool, 'configuration').then(
      () => showToast(`已打开 ${toolName(tool)} 的配置目录`),
      (reason: unknown) => showToast(`打开目录失败：${toError(reason).message}`, 5_200),
    )
  }

  return (
    <div className="flex flex-wrap items-center gap-2">
      {launcher.methods[tool] === 'api' && settings.configured && (
        <Pill look="soft" onClick={() => openView('api')}>
          测试连接
        </Pill>
      )}
      <Pill look="soft" disabled={tools.checking === tool} onClick={() => void tools.checkToolUpdate(tool)}>
        {updateLabel(tools, tool)}
      </Pill>
      <Pill look="soft" onClick={openFolder}>
        打开目录
      </Pill>
      <ConfirmedAction
        button={
          <Pill look="soft" onClick={() => setConfirming('clear')}>
            清除配置
          </Pill>
        }
        confirm={{ ...confirmation('clear'), label: '确认清除', busyLabel: '清除中…', busy: clearing, run: () => void settings.clearToolConfig(tool) }}
      />
      <span className="flex-1" />
      <ConfirmedAction
        button={
          <Pill look="ghost" className="!text-red-600" onClick={() => !taskOfTool && setConfirming('uninstall')}>
            卸载
          </Pill>
        }
        confirm={{ ...confirmation('uninstall'), label: '确认卸载', busyLabel: '卸载中…', busy: uninstalling, run: () => void tools.uninstallTool(tool) }}
      />
    </div>
  )
}
