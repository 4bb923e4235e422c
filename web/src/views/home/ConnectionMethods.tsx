import type { KeyboardEvent } from 'react'
import { tierName } from '../../catalogue/offers'
import type { Method } from '../../launch/configure'
import { formatPoints } from '../../lib/format'
import { useModel } from '../../model'

interface Row {
  method: Method
  title: string
  badge?: string
  value: string
  button: { label: string; run: () => void }
}

/** Points, official account or a custom API: one radio row per method the tool offers. */
export function ConnectionMethods() {
  const { tool, launcher, account, catalogue, official, settings, openView, openSignIn } = useModel()
  const active = official.activeAccount(tool)
  const rows: Row[] = [
    {
      method: 'sub',
      title: 'Corvel积分',
      badge: '推荐',
      value: account.signedIn
        ? `${tierName(catalogue, account.tier)}${account.heldCard ? ` · ${account.heldCard.name}` : ''} · 余额 ${formatPoints(account.points)}`
        : '',
      button: account.signedIn ? { label: '充值', run: () => openView('plans') } : { label: '登录', run: () => openSignIn('register') },
    },
  ]
  if (tool !== 'claude') {
    rows.push({
      method: 'official',
      title: '官方账号授权',
      value: active?.email ?? '',
      button: active
        ? { label: '管理', run: () => openView('accounts') }
        : { label: official.authorizing === tool ? '授权中…' : '授权', run: () => void official.authorizeOfficial(tool) },
    })
  }
  if (catalogue.tools.customApi) {
    rows.push({
      method: 'api',
      title: '自定义 API',
      value: settings.configured ? `${settings.api.name} · ${settings.api.model}` : '',
      button: { label: settings.configured ? '编辑' : '配置', run: () => openView('api') },
    })
  }

  const choose = (method: Method) => {
    launcher.setMethod(tool, method)
    if (method === 'api' && !settings.configured) openView('api')
  }

  return (
    <section className="rounded-2xl border border-neutral-200 bg-white dark:border-neutral-800 dark:bg-neutral-900">
      <h3 className="px-4 pt-3 text-[12px] font-medium text-neutral-500">连接方式</h3>
      <div role="radiogroup" aria-label="连接方式" className="p-2">
        {rows.map((row) => {
          const checked = launcher.methods[tool] === row.method
          return (
            <div
              key={row.method}
              role="radio"
              aria-checked={checked}
              tabIndex={0}
              onClick={() => choose(row.method)}
              onKeyDown={(event: KeyboardEvent) => {
                if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return
                event.preventDefault()
                choose(row.method)
              }}
              className="flex cursor-pointer items-center gap-3 rounded-xl px-2 py-2 hover:bg-neutral-50 aria-checked:bg-neutral-50 dark:hover:bg-neutral-800/60 dark:aria-checked:bg-neutral-800/60"
            >
              <span className={`flex size-4 shrink-0 items-center justify-center rounded-full border ${checked ? 'border-neutral-900 dark:border-white' : 'border-neutral-300 dark:border-neutral-600'}`}>
                {checked && <span className="size-2 rounded-full bg-neutral-900 dark:bg-white" />}
              </span>
              <span className="min-w-0 flex-1">
                <span className="flex items-center gap-1.5 text-[13px] font-medium">
                  {row.title}
                  {row.badge && <span className="rounded-full bg-amber-100 px-1.5 text-[10px] text-amber-700 dark:bg-amber-500/20 dark:text-amber-300">{row.badge}</span>}
                </span>
                {row.value && <span className="block truncate text-[12px] text-neutral-500">{row.value}</span>}
              </span>
              <button
                type="button"
                onClick={(event) => {
                  event.stopPropagation()
                  row.button.run()
                }}
                className={`h-7 shrink-0 rounded-full px-3 text-[12px] font-medium ${
                  row.value
                    ? 'text-neutral-600 hover:text-neutral-900 dark:text-neutral-300'
                    : 'bg-neutral-900 text-white dark:bg-white dark:text-neutral-900'
                }`}
              >
                {row.button.label}
              </button>
            </div>
          )
        })}
      </div>
    </section>
  )
}
