import { useState } from 'react'
import { useModel } from '../model'
import { toolById } from '../tools'
import { Pill, ToolIcon } from '../ui/pieces'

export function versionText(installed: boolean, version: string | null): string {
  if (!installed) return '未安装'
  return version ? `v${version}` : '已安装'
}

const linkStyle = 'text-[13px] text-neutral-600 underline-offset-4 hover:underline disabled:cursor-not-allowed disabled:opacity-40 disabled:no-underline dark:text-neutral-300'

/** The basic edition's panel for the current tool: install, authorize, clear. */
export function BasicToolPanel() {
  const { shell, tool: toolId, tools, settings, official, blocked } = useModel()
  const [confirming, setConfirming] = useState(false)
  const tool = toolById(toolId)
  const { installed, version } = tools.setup[toolId]
  const task = tools.task?.tool === toolId ? tools.task : null
  const authorizeBlockedBy = toolId !== 'codex' ? '当前工具请在官方客户端内登录' : !installed ? '请先安装工具' : undefined

  return (
    <section className="flex w-full max-w-md flex-col gap-2 py-3">
      <div className="flex items-center gap-3">
        <ToolIcon tool={tool} size={40} />
        <div className="min-w-0 flex-1">
          <h2 className="sr-only">{tool.name}</h2>
          <p className="text-[13px] text-neutral-500">{versionText(installed, version)}</p>
        </div>
        <Pill disabled={blocked || !shell.native.canInstall(toolId)} onClick={() => void tools.runInstall(toolId)}>
          {task ? `安装中 ${Math.round(task.percent)}%` : '安装 / 更新'}
        </Pill>
        <span title="当前工具或系统暂不支持汉化">
          <Pill look="soft" disabled>
            汉化
          </Pill>
        </span>
      </div>
      {task && (
        <div role="progressbar" aria-label="任务进度" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(task.percent)} className="h-1 overflow-hidden rounded-full bg-neutral-200 dark:bg-neutral-800">
          <div className="h-full bg-neutral-900 transition-[width] dark:bg-white" style={{ width: `${task.percent}%` }} />
        </div>
      )}
      {confirming ? (
        <div role="group" aria-label="确认清除配置" className="flex flex-wrap items-center gap-x-3 gap-y-1 text-[12px]">
          <p className="min-w-0 flex-1 text-neutral-600 dark:text-neutral-300">仅清除Corvel受管配置，保留官方账号与本地会话。</p>
          <button type="button" className={linkStyle} disabled={blocked} onClick={() => setConfirming(false)}>
            取消
          </button>
          <button
            type="button"
            className={`${linkStyle} !text-red-600`}
            disabled={blocked}
            onClick={() => {
              setConfirming(false)
              void settings.clearToolConfig(toolId)
            }}
          >
            确认清除
          </button>
        </div>
      ) : (
        <div className="flex items-center gap-5 pl-[52px]">
          <span title={authorizeBlockedBy}>
            <button type="button" className={linkStyle} disabled={blocked || authorizeBlockedBy !== undefined} onClick={() => void official.authorizeOfficial(toolId)}>
              {official.authorizing === toolId ? '授权中…' : '官方授权'}
            </button>
          </span>
          <button type="button" className={linkStyle} disabled={blocked} onClick={() => setConfirming(true)}>
            {settings.clearing === toolId ? '清除中…' : '清除配置'}
          </button>
        </div>
      )}
      {tools.lastFailure?.tool === toolId && (
        <p role="alert" className="pl-[52px] text-[12px] text-red-600">
          操作未完成，请根据错误提示处理后重试。
        </p>
      )}
    </section>
  )
}
