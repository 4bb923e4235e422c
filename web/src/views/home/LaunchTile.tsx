import { formatCost, formatPoints, runClock } from '../../lib/format'
import { useModel } from '../../model'
import { toolById, type ToolId } from '../../tools'
import { Icon } from '../../ui/icons'
import { ToolIcon } from '../../ui/pieces'
import { versionText } from '../BasicToolPanel'

function statusText(model: ReturnType<typeof useModel>, tool: ToolId): string {
  const { launcher, tools, settings, account } = model
  const { installed } = tools.setup[tool]
  if (launcher.running?.tool === tool) {
    const clock = runClock(launcher.running.launchedAt, launcher.now)
    const usage = launcher.usage?.tool === tool ? launcher.usage : null
    if (!usage) return `运行中 ${clock}`
    const balance = Math.max(0, account.points - usage.cost)
    return `运行中 ${clock} · 本次消耗 ${formatCost(usage.cost)} 积分 · 余额 ${formatPoints(balance)}`
  }
  if (!installed) return '未安装 · 可以点启动预览'
  if (launcher.connected(tool)) return '就绪'
  if (launcher.methods[tool] === 'api' && !settings.configured) return '未配置 · 将使用原有设置启动'
  return '未配置 · 可以启动'
}

function LaunchButton({ tool }: { tool: ToolId }) {
  const { launcher } = useModel()
  const running = launcher.running?.tool === tool
  const stopping = launcher.stopping === tool
  const ready = launcher.ready(tool)
  // The key restarts the pulse each time the tool becomes ready.
  const pulse = ready && !running
  return (
    <button
      key={pulse ? 'ready' : 'idle'}
      type="button"
      disabled={stopping}
      onClick={() => void launcher.launchTool(tool)}
      className={`inline-flex h-10 items-center gap-1.5 rounded-full px-5 text-[14px] font-medium transition disabled:pointer-events-none ${
        running
          ? 'bg-neutral-100 text-neutral-800 dark:bg-neutral-800 dark:text-neutral-100'
          : 'bg-neutral-900 text-white dark:bg-white dark:text-neutral-900'
      } ${!ready || stopping ? 'opacity-50' : ''} ${pulse ? 'launch-pulse' : ''}`}
    >
      <Icon name={running ? 'check' : 'play'} size={15} />
      {running ? (stopping ? '停止中…' : '停止') : '启动'}
    </button>
  )
}

/** The current tool: its state, the run clock and the launch or stop button. */
export function ToolCard() {
  const model = useModel()
  const { tool: toolId, tools, launcher, account, openView } = model
  const tool = toolById(toolId)
  const { installed } = tools.setup[toolId]
  const running = launcher.running?.tool === toolId
  const dot = running ? 'bg-emerald-500' : launcher.ready(toolId) ? 'bg-neutral-900 dark:bg-white' : 'bg-neutral-300'
  const outOfPoints = launcher.methods[toolId] === 'sub' && account.signedIn && account.points <= 0 && !running
  return (
    <section className="flex items-center gap-4 rounded-2xl border border-neutral-200 bg-white p-4 dark:border-neutral-800 dark:bg-neutral-900">
      <ToolIcon tool={tool} size={48} />
      <div className="min-w-0 flex-1">
        <h2 className="text-[16px] font-semibold">{tool.name}</h2>
        <p className="mt-0.5 flex items-center gap-1.5 text-[12px] text-neutral-500" data-testid="tool-status">
          <span className={`size-1.5 shrink-0 rounded-full ${dot}`} />
          <span className="truncate">{statusText(model, toolId)}</span>
        </p>
      </div>
      {installed ? (
        outOfPoints ? (
          <button type="button" onClick={() => openView('plans')} className="inline-flex h-10 items-center gap-1 rounded-full bg-amber-500 px-4 text-[13px] font-medium text-white">
            <Icon name="coin" size={15} /> 积分不足 · 充值
          </button>
        ) : (
          <LaunchButton tool={toolId} />
        )
      ) : (
        <div className="flex items-center gap-2">
          <button
            type="button"
            disabled={tools.task !== null}
            onClick={() => void tools.runInstall(toolId)}
            className="inline-flex h-10 items-center gap-1 rounded-full border border-neutral-300 px-4 text-[13px] font-medium disabled:pointer-events-none disabled:opacity-40 dark:border-neutral-700"
          >
            <Icon name="download" size={15} />
            {toolId === 'claude' ? '下载' : '安装'}
          </button>
          <LaunchButton tool={toolId} />
        </div>
      )}
    </section>
  )
}

type Step = 'install' | 'cfg'

/** Install and connect, as chips once ready, else as cards that start the next step. */
export function StepCards() {
  const { tool, tools, launcher, account, openSignIn } = useModel()
  const { installed, version } = tools.setup[tool]
  const task = tools.task?.tool === tool ? tools.task : null
  const update = tools.updates[tool]
  const steps: Array<{ id: Step; label: string; done: boolean; value: string; action: string }> = [
    { id: 'install', label: '安装', done: installed, value: versionText(installed, version), action: '安装' },
    {
      id: 'cfg',
      label: '连接',
      done: launcher.connected(tool),
      value: launcher.connectionValue(tool),
      action: account.signedIn ? '使用Corvel积分' : '登录后可用',
    },
  ]
  if (launcher.ready(tool) && !tools.hasUpdate(tool) && !task) {
    return (
      <div className="flex flex-wrap gap-2">
        {steps.map((step) => (
          <span key={step.id} className="inline-flex items-center gap-1 rounded-full bg-emerald-50 px-3 py-1 text-[12px] text-emerald-700 dark:bg-emerald-500/10 dark:text-emerald-300">
            <Icon name="check" size={13} />
            {step.label} · {step.value}
          </span>
        ))}
      </div>
    )
  }
  const next = launcher.nextStep(tool)
  const click = (step: Step) => {
    if (tools.task !== null || steps.find((entry) => entry.id === step)!.done || next !== step) return
    if (step === 'install') void tools.runInstall(tool)
    else if (account.signedIn) launcher.setMethod(tool, 'sub')
    else openSignIn('login')
  }
  return (
    <div className="grid grid-cols-2 gap-3">
      {steps.map((step) => {
        const running = task !== null && step.id === 'install'
        const isNext = next === step.id && !running
        const failed = tools.lastFailure?.tool === tool && tools.lastFailure.step === step.id
        const border = failed ? 'border-red-400' : isNext ? 'border-neutral-900 dark:border-white' : 'border-neutral-200 dark:border-neutral-800'
        return (
          <div
            key={step.id}
            role="button"
            tabIndex={0}
            onClick={() => click(step.id)}
            onKeyDown={(event) => (event.key === 'Enter' || event.key === ' ') && click(step.id)}
            className={`relative flex h-24 cursor-pointer flex-col justify-between overflow-hidden rounded-2xl border bg-white p-3 text-left dark:bg-neutral-900 ${border}`}
          >
            {running && <div className="absolute inset-y-0 left-0 bg-neutral-100 dark:bg-neutral-800" style={{ width: `${task.percent}%` }} />}
            <span className="relative flex items-center justify-between text-[12px] text-neutral-500">
              {step.label}
              {step.done && <Icon name="check" size={14} className="text-emerald-500" />}
            </span>
            <span className="relative text-[13px] font-medium">
              {running ? (
                <span className="flex items-center justify-between">
                  {installed ? '更新中…' : '下载中…'}
                  <span className="flex items-center gap-2">
                    {Math.round(task.percent)}%
                    <button
                      type="button"
                      aria-label="取消"
                      onClick={(event) => {
                        event.stopPropagation()
                        tools.cancelTask()
                      }}
                    >
                      <Icon name="x" size={13} />
                    </button>
                  </span>
                </span>
              ) : step.id === 'install' && update?.available && installed ? (
                <span className="flex items-center gap-2">
                  <s className="text-neutral-400">{step.value}</s>
                  <button
                    type="button"
                    title={`更新到 ${update.latest}`}
                    onClick={(event) => {
                      event.stopPropagation()
                      if (tools.task === null) void tools.runInstall(tool)
                    }}
                    className="rounded-full bg-neutral-900 px-2 text-[11px] text-white dark:bg-white dark:text-neutral-900"
                  >
                    更新
                  </button>
                </span>
              ) : step.done ? (
                step.value
              ) : failed ? (
                <span className="text-red-600">网络中断 · 重试 →</span>
              ) : (
                `${step.action}${isNext ? ' →' : ''}`
              )}
            </span>
          </div>
        )
      })}
    </div>
  )
}
