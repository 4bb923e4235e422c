import { useEffect } from 'react'
import { links } from '../../links'
import { useModel } from '../../model'
import { Icon } from '../../ui/icons'
import { Pill } from '../../ui/pieces'

/** The first-run guide: install, register, launch; gone for good once done or closed. */
export function FirstRunGuide() {
  const { tool, tools, account, catalogue, launcher, openSignIn } = useModel()
  const installed = tools.setup[tool].installed
  const steps = [
    {
      title: '安装客户端',
      hint: '点这里自动下载安装',
      done: installed,
      button: { label: tool === 'claude' ? '下载安装' : '一键安装', run: () => void tools.runInstall(tool) },
    },
    {
      title: '注册领免费积分',
      hint: `注册即送 ${catalogue.signupBonus} 积分，够试用`,
      done: account.signedIn,
      button: { label: '免费注册', run: () => openSignIn('register') },
    },
    {
      title: '启动使用',
      hint: '选好模型后点启动',
      done: launcher.running?.tool === tool,
      button: installed ? { label: '启动', run: () => void launcher.launchTool(tool) } : null,
    },
  ]
  const allDone = steps.every((step) => step.done)
  const { onboarded, setOnboarded } = launcher
  useEffect(() => {
    if (allDone && !onboarded) setOnboarded(true)
  }, [allDone, onboarded, setOnboarded])
  if (onboarded || allDone) return null
  const shown = steps.findIndex((step) => !step.done)
  const step = steps[shown]!
  return (
    <section aria-label="新手引导" className="flex items-center gap-3 rounded-2xl border border-neutral-200 bg-white px-4 py-3 dark:border-neutral-800 dark:bg-neutral-900">
      <span className="flex gap-1">
        {steps.map((entry, index) => (
          <span
            key={entry.title}
            className={`size-1.5 rounded-full ${entry.done ? 'bg-emerald-500' : index === shown ? 'bg-neutral-900 dark:bg-white' : 'bg-neutral-300 dark:bg-neutral-700'}`}
          />
        ))}
      </span>
      <span className="min-w-0 flex-1">
        <span className="block text-[13px] font-medium">{step.title}</span>
        <span className="block text-[12px] text-neutral-500">{step.hint}</span>
      </span>
      {step.button && (
        <Pill onClick={step.button.run} disabled={tools.task !== null && shown === 0}>
          {step.button.label}
        </Pill>
      )}
      <button type="button" aria-label="关闭引导" onClick={() => launcher.setOnboarded(true)} className="text-neutral-400 hover:text-neutral-700">
        <Icon name="x" size={14} />
      </button>
    </section>
  )
}

/** Free users can buy points through an outside card shop. */
export function FreeUserLine() {
  const { account, openLink } = useModel()
  if (!account.signedIn || account.subscribed) return null
  return (
    <div className="flex items-center gap-2 rounded-2xl bg-amber-50 px-4 py-2.5 text-[12px] text-amber-800 dark:bg-amber-500/10 dark:text-amber-200">
      <Icon name="coin" size={15} />
      <span className="flex-1">免费用户也能在卡网购买代充服务，积分即时到账。</span>
      <Pill look="soft" onClick={() => openLink(links.cardShopTopUp)}>
        去购买代充
      </Pill>
    </div>
  )
}
