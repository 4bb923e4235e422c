import { useEffect, useState } from 'react'
import { useFrame } from '../../frame/FrameContext'
import { toError } from '../../lib/errors'
import { maskKey } from '../../lib/format'
import { useModel } from '../../model'
import { toolName } from '../../tools'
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

/** Test, open the configuration folder, clear the managed configuration. */
export function ActionRow() {
  const { shell, tool, launcher, settings, openView } = useModel()
  const { showToast } = useFrame()
  const [confirmingClear, setConfirmingClear] = useState(false)
  const clearing = settings.clearing === tool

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
      <Pill look="soft" onClick={openFolder}>
        打开目录
      </Pill>
      {confirmingClear || clearing ? (
        <>
          <Pill
            className="!bg-red-600 !text-white"
            disabled={clearing}
            onClick={() => {
              setConfirmingClear(false)
              void settings.clearToolConfig(tool)
            }}
          >
            {clearing ? '清除中…' : '确认清除'}
          </Pill>
          {!clearing && (
            <Pill look="ghost" onClick={() => setConfirmingClear(false)}>
              取消
            </Pill>
          )}
        </>
      ) : (
        <Pill look="soft" onClick={() => setConfirmingClear(true)}>
          清除配置
        </Pill>
      )}
    </div>
  )
}
