import { useState, type ReactNode } from 'react'
import { textModels } from '../catalogue/models'
import { bandRow, imageModels, pointsOf, priceSourceText, pricedModel, type ContextBand, type PricingTab } from '../catalogue/pricing'
import { formatPrice } from '../lib/format'
import { useModel } from '../model'
import type { PriceKind, PriceRow } from '../service/records'
import { Tabs } from '../ui/pieces'

const tabs: Array<{ id: PricingTab; label: string }> = [
  { id: 'free', label: 'Free' },
  { id: 'go', label: 'Go' },
  { id: 'plus', label: 'Plus' },
  { id: 'pro', label: 'Pro 订阅' },
]

const bandLabels: Record<ContextBand, string> = { low: '≤ 272K', high: '> 272K' }

interface Column {
  kind: PriceKind
  label: string
}
const textColumns: Column[] = [
  { kind: 'p', label: '输入' },
  { kind: 'c', label: '输出' },
  { kind: 'cr', label: '缓存读取' },
  { kind: 'cc', label: '缓存创建' },
]
const imageColumns: Column[] = [
  { kind: 'p', label: '文本输入' },
  { kind: 'c', label: '输出' },
  { kind: 'img', label: '图片输入' },
  { kind: 'img_cr', label: '图片缓存' },
]

interface Line {
  model: string
  name: ReactNode
  row: PriceRow | undefined
}

function PriceTable({ label, columns, lines }: { label: string; columns: Column[]; lines: Line[] }) {
  const { prices } = useModel()
  return (
    <table aria-label={label} className="w-full overflow-hidden rounded-2xl bg-white text-[12px] ring-1 ring-neutral-200 dark:bg-neutral-900 dark:ring-neutral-800">
      <thead className="bg-neutral-50 text-neutral-500 dark:bg-neutral-800/60">
        <tr>
          <th className="px-3 py-2 text-left font-medium">模型</th>
          {columns.map((column) => (
            <th key={column.kind} className="px-2 py-2 text-right font-medium">
              {column.label}
            </th>
          ))}
        </tr>
      </thead>
      <tbody className="divide-y divide-neutral-100 dark:divide-neutral-800">
        {lines.map(({ model, name, row }) => (
          <tr key={model}>
            <th scope="row" className="px-3 py-2 text-left font-normal">
              {name}
            </th>
            {columns.map(({ kind }) => {
              const points = pointsOf(prices, row?.usd[kind])
              return (
                <td key={kind} className={`px-2 py-2 text-right font-mono ${kind === 'c' ? 'font-semibold' : ''}`}>
                  {points === null ? '—' : formatPrice(points)}
                </td>
              )
            })}
          </tr>
        ))}
      </tbody>
    </table>
  )
}

function TextModelName({ model, priced }: { model: string; priced: string }) {
  const substituted = priced !== model
  return (
    <>
      <span className={`font-mono ${substituted ? 'text-neutral-400 line-through' : ''}`}>{model}</span>
      {!substituted && model === 'gpt-6-astra' && <span className="ml-1 rounded bg-amber-100 px-1 text-[10px] text-amber-700">Plus+</span>}
      {substituted && <span className="block font-mono text-[11px] text-neutral-500">→ {priced}</span>}
    </>
  )
}

/** Points per million tokens for every model, as each tier or a Pro card is billed. */
export function PricingView() {
  const { prices, account } = useModel()
  const [tab, setTab] = useState<PricingTab>(account.proCard ? 'pro' : account.tier)
  const [band, setBand] = useState<ContextBand>('low')

  const textLines: Line[] = textModels.map((model) => {
    const priced = pricedModel(tab, model)
    return { model, name: <TextModelName model={model} priced={priced} />, row: bandRow(prices, priced, band) }
  })
  const imageLines: Line[] = imageModels.map((model) => ({
    model,
    name: <span className="font-mono">{model}</span>,
    row: prices.rows.find((row) => row.model === model),
  }))
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center justify-between">
        <h2 className="text-[16px] font-semibold">模型价格</h2>
        <span className="rounded-full bg-amber-50 px-2.5 py-1 text-[12px] text-amber-700 dark:bg-amber-500/10 dark:text-amber-300">
          ¥1 = 1 积分 · $1 = {prices.pointsPerDollar} 积分
        </span>
      </div>
      <div className="flex items-center gap-2">
        <Tabs label="会员等级" tabs={tabs} chosen={tab} onChoose={setTab} className="flex-1" />
        <button
          type="button"
          aria-label="上下文长度"
          onClick={() => setBand((current) => (current === 'low' ? 'high' : 'low'))}
          className="h-9 shrink-0 rounded-full border border-neutral-200 px-3 font-mono text-[12px] dark:border-neutral-700"
        >
          {bandLabels[band]}
        </button>
      </div>
      <PriceTable label="文本模型" columns={textColumns} lines={textLines} />
      <h3 className="px-1 text-[12px] font-medium text-neutral-500">图片模型</h3>
      <PriceTable label="图片模型" columns={imageColumns} lines={imageLines} />
      <p className="px-1 text-[11px] text-neutral-500">
        积分 / 百万 Token · 官方美元价 × {prices.usdCny} × {prices.groupRatio}
        {priceSourceText(prices)}
      </p>
    </div>
  )
}
