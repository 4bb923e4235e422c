import { useModel, type Celebration } from '../model'
import { toolName } from '../tools'
import { Icon } from '../ui/icons'
import { AnimatedNumber } from './AnimatedNumber'

/** The dialog that greets a sign-up or a purchase. */
export function CelebrationDialog({ celebration, onClose }: { celebration: Celebration; onClose: () => void }) {
  const { tool, openView } = useModel()
  const { kind, title, bonus, upgraded, models } = celebration
  const signup = kind === 'signup'
  const caption = signup ? 'WELCOME' : upgraded ? 'LEVEL UP' : '支付成功'
  const heading = signup ? '欢迎使用CorvelSkiffwell' : upgraded ? `已升级 ${upgraded}` : title
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 backdrop-blur-sm" onClick={onClose}>
      <div
        role="dialog"
        aria-label={heading}
        className="w-80 rounded-3xl bg-white p-6 text-center shadow-2xl dark:bg-neutral-900"
        onClick={(event) => event.stopPropagation()}
      >
        <span className="mx-auto flex size-12 items-center justify-center rounded-full bg-amber-100 text-amber-600 dark:bg-amber-500/20">
          <Icon name={upgraded ? 'crown' : 'check'} size={22} />
        </span>
        <p className="mt-3 text-[11px] font-semibold tracking-widest text-neutral-400">{caption}</p>
        <h2 className="mt-1 text-lg font-semibold">{heading}</h2>
        <p className="mt-3 text-3xl font-bold text-amber-500">
          +<AnimatedNumber from={0} value={bonus} format={(value) => Math.round(value).toLocaleString('zh-CN')} />
        </p>
        <p className="text-[12px] text-neutral-500">积分已到账</p>
        {signup && (
          <p className="mt-3 text-[12px] leading-relaxed text-neutral-500">
            回到主界面选一个工具，点「启动」就能用。
            <br />
            积分按实际用量扣，用多少扣多少，不够再充。
          </p>
        )}
        {models && models.length > 0 && (
          <div className="mt-3 flex flex-wrap justify-center gap-1">
            {models.map((model) => (
              <span key={model} className="rounded-full bg-neutral-100 px-2 py-0.5 font-mono text-[11px] dark:bg-neutral-800">
                {model}
              </span>
            ))}
          </div>
        )}
        <button
          type="button"
          onClick={() => {
            onClose()
            openView('home')
          }}
          className="mt-5 h-9 w-full rounded-full bg-neutral-900 text-[13px] font-medium text-white dark:bg-white dark:text-neutral-900"
        >
          {signup ? '开始使用' : `回到 ${toolName(tool)} 开始使用`}
        </button>
        <button type="button" onClick={onClose} className="mt-2 h-8 w-full text-[13px] text-neutral-500">
          稍后
        </button>
      </div>
    </div>
  )
}
