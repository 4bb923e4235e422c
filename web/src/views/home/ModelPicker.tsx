import { useState } from 'react'
import { modelGroups, toolModels } from '../../catalogue/models'
import { effectiveModel, findCard } from '../../catalogue/offers'
import { modelPrice } from '../../catalogue/pricing'
import { useFrame } from '../../frame/FrameContext'
import { formatPoints, maskKey } from '../../lib/format'
import { useModel } from '../../model'
import { toolName } from '../../tools'
import { Icon } from '../../ui/icons'

const priceFormat = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 3 })

function ModelRow({ model, selected, disabled, onChoose }: { model: string; selected: boolean; disabled: boolean; onChoose: () => void }) {
  const { account, prices } = useModel()
  const effective = effectiveModel(account.tier, account.proCard, model)
  const locked = effective === null
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      disabled={disabled}
      onClick={onChoose}
      className="flex items-center gap-2 rounded-xl border border-neutral-200 px-2.5 py-2 text-left text-[12px] aria-checked:border-neutral-900 disabled:opacity-50 dark:border-neutral-800 dark:aria-checked:border-white"
    >
      <span className={`flex size-3.5 shrink-0 items-center justify-center rounded-full border ${selected ? 'border-neutral-900 dark:border-white' : 'border-neutral-300'}`}>
        {selected && <span className="size-1.5 rounded-full bg-neutral-900 dark:bg-white" />}
      </span>
      {locked && <Icon name="key" size={13} className="shrink-0 text-neutral-400" />}
      <span className="min-w-0 flex-1">
        <span className="block truncate font-mono">{model}</span>
        {effective !== null && effective !== model && <span className="block truncate font-mono text-[11px] text-neutral-400">→ {effective}</span>}
      </span>
      {locked ? (
        <span className="rounded bg-neutral-900 px-1 text-[10px] font-semibold text-white dark:bg-white dark:text-neutral-900">Pro</span>
      ) : (
        <span className="text-right leading-tight">
          <span className="block font-medium">{priceFormat.format(modelPrice(prices, effective).output)}</span>
          <span className="block text-[10px] text-neutral-400">/M 输出</span>
        </span>
      )}
    </button>
  )
}

/** The model a tool starts with, for the points method. */
export function DefaultModelBox() {
  const { tool, settings, launcher, account, catalogue, openView } = useModel()
  const { showToast } = useFrame()
  const [open, setOpen] = useState(false)
  const models = toolModels[tool]
  const selected = settings.selModel[tool]
  const running = launcher.running?.tool === tool
  const trialPrice = findCard(catalogue, 'deepseek')?.price ?? 1.9

  const choose = (model: string) => {
    if (effectiveModel(account.tier, account.proCard, model) === null) {
      showToast('该模型需要 Pro 订阅卡')
      openView('plans')
      return
    }
    settings.selectModel(tool, model)
  }

  const row = (model: string) => (
    <ModelRow key={model} model={model} selected={model === selected} disabled={running} onChoose={() => choose(model)} />
  )

  return (
    <section className="rounded-2xl border border-neutral-200 bg-white p-4 dark:border-neutral-800 dark:bg-neutral-900">
      <div className="flex items-center gap-2">
        <h3 className="text-[13px] font-medium" title={`启动时使用，进入 ${toolName(tool)} 后也可随时切换`}>
          默认模型
        </h3>
        <button type="button" onClick={() => setOpen((value) => !value)} className="text-[12px] text-neutral-500 hover:text-neutral-900 dark:hover:text-white">
          {open ? '收起' : '修改'}
        </button>
        {account.points < 5 && (
          <span className="ml-auto text-[12px] text-amber-600">
            余额 {formatPoints(account.points)} 积分 ·{' '}
            <button type="button" onClick={() => openView('plans')} className="underline underline-offset-2">
              {account.trialUsed ? '充值' : `${trialPrice} 元体验 7 天`}
            </button>
          </span>
        )}
      </div>
      <div role="radiogroup" aria-label="默认模型" className="mt-3">
        {open ? (
          modelGroups(models).map((group) => (
            <div key={group.label} className="mb-2">
              <p className="mb-1 text-[11px] text-neutral-400">{group.label}</p>
              <div className="grid grid-cols-2 gap-2">{group.models.map(row)}</div>
            </div>
          ))
        ) : (
          <div className="grid grid-cols-2 gap-2">{models.includes(selected) && row(selected)}</div>
        )}
      </div>
    </section>
  )
}

/** How the maker's relay is reached: base address, model and key, each to copy. */
export function ConnectionDetails() {
  const { tool, account, settings } = useModel()
  const { showToast } = useFrame()
  const [open, setOpen] = useState(false)
  const { apiBase, apiKey, gatewayError } = account.gateway
  const selected = settings.selModel[tool]
  const model = effectiveModel(account.tier, account.proCard, selected) ?? selected
  const shownModel = model.startsWith('deepseek-') ? `deepseek/${model}` : model
  const baseUrl = apiBase ? `${apiBase}/v1` : ''
  const rows = [
    { label: 'Base URL', shown: baseUrl || '—', copied: baseUrl },
    { label: '模型', shown: shownModel, copied: shownModel },
    { label: 'API Key', shown: apiKey ? maskKey(apiKey) : '正在生成…', copied: apiKey },
  ]
  const copy = (label: string, text: string) => {
    navigator.clipboard.writeText(text).then(
      () => showToast(`已复制 ${label}`),
      () => showToast('复制失败'),
    )
  }
  return (
    <section className="px-1">
      {gatewayError && <p className="mb-2 text-[12px] text-amber-600">{gatewayError}</p>}
      <button type="button" aria-expanded={open} onClick={() => setOpen((value) => !value)} className="flex items-center gap-1 text-[12px] text-neutral-500 hover:text-neutral-900 dark:hover:text-white">
        <Icon name="chevron" size={13} className={`transition-transform ${open ? 'rotate-90' : ''}`} />
        连接信息
      </button>
      {open && (
        <dl className="mt-2 divide-y divide-neutral-100 rounded-2xl border border-neutral-200 bg-white text-[12px] dark:divide-neutral-800 dark:border-neutral-800 dark:bg-neutral-900">
          {rows.map((row) => (
            <div key={row.label} className="flex items-center gap-3 px-3 py-2">
              <dt className="w-16 shrink-0 text-neutral-500">{row.label}</dt>
              <dd className="min-w-0 flex-1 truncate font-mono">{row.shown}</dd>
              <button type="button" disabled={!row.copied} onClick={() => copy(row.label, row.copied)} className="shrink-0 text-neutral-500 hover:text-neutral-900 disabled:opacity-40 dark:hover:text-white">
                复制
              </button>
            </div>
          ))}
        </dl>
      )}
    </section>
  )
}
