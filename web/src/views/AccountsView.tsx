import { useFrame } from '../frame/FrameContext'
import { links } from '../links'
import { useModel } from '../model'
import { toolById } from '../tools'
import { Icon } from '../ui/icons'
import { Card, Pill, ToolIcon } from '../ui/pieces'

const linkStyle = 'text-[12px] font-medium underline-offset-4 hover:underline'

/** The current tool's official accounts: authorize, switch and remove; only Codex has any. */
export function AccountsView() {
  const { tool: toolId, official, openView, openLink } = useModel()
  const { showToast } = useFrame()
  const tool = toolById(toolId)
  const accounts = official.accounts.filter((account) => account.tool === toolId)

  return (
    <section className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-3">
        <h2 className="text-[16px] font-semibold">{tool.name} 官方账号</h2>
        <Pill
          onClick={() => {
            showToast('请确认本机代理已就绪')
            void official.authorizeOfficial(toolId)
          }}
        >
          {official.authorizing === toolId ? '授权中…' : '去授权'}
        </Pill>
      </div>
      <div className="flex items-start gap-2 rounded-2xl bg-amber-50 px-4 py-3 text-[12px] text-amber-800 dark:bg-amber-500/10 dark:text-amber-200">
        <Icon name="globe" size={15} className="mt-px shrink-0" />
        <p className="flex-1">
          注册 / 授权 OpenAI 需要可用的代理环境，否则可能无法打开登录页。
          <button type="button" className={`${linkStyle} ml-1 text-amber-900 dark:text-amber-100`} onClick={() => openView('proxy')}>
            设置代理
          </button>
        </p>
      </div>
      <div className="flex gap-4 px-1 text-neutral-600 dark:text-neutral-300">
        <button
          type="button"
          className={linkStyle}
          onClick={() => {
            showToast('注册前请确认本机代理已就绪')
            openLink(links.openAiSignUp)
          }}
        >
          去注册 OpenAI
        </button>
        <button type="button" className={linkStyle} onClick={() => openLink(links.smsGoods)}>
          接码平台
        </button>
      </div>
      <Card className="p-2">
        <div className="flex items-center gap-2 px-2 py-1.5 text-[13px] font-medium">
          <ToolIcon tool={tool} size={20} />
          {tool.name}
        </div>
        <ul aria-label="官方账号列表">
          {accounts.map((account) => {
            const active = official.active[toolId] === account.id
            return (
              <li key={account.id} className="group flex items-center gap-2 rounded-xl px-2 py-2 hover:bg-neutral-50 dark:hover:bg-neutral-800">
                <span className={`size-2 shrink-0 rounded-full ${active ? 'bg-emerald-500' : 'bg-neutral-300 dark:bg-neutral-600'}`} />
                <span className="min-w-0 flex-1 truncate font-mono text-[12px]">{account.email}</span>
                {active ? (
                  <span className="text-[12px] text-emerald-600">当前</span>
                ) : (
                  <button type="button" className={linkStyle} onClick={() => void official.switchOfficial(account)}>
                    切换
                  </button>
                )}
                <button
                  type="button"
                  className={`${linkStyle} text-red-600 opacity-0 focus:opacity-100 group-hover:opacity-100`}
                  onClick={() => void official.removeOfficial(account)}
                >
                  移除
                </button>
              </li>
            )
          })}
        </ul>
      </Card>
    </section>
  )
}
