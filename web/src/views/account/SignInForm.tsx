import { useEffect, useState, type FormEvent, type InputHTMLAttributes } from 'react'
import { checkedEmail, fieldRules, submitError, type SignInMode } from '../../account/signInForm'
import { useFrame } from '../../frame/FrameContext'
import { productName } from '../../lib/product'
import { useModel } from '../../model'
import type { Account } from '../../service/records'
import { showFailure } from '../../service/request'

const resendSeconds = 60

function Input(props: InputHTMLAttributes<HTMLInputElement> & { placeholder: string }) {
  return (
    <input
      aria-label={props.placeholder}
      {...props}
      className={`h-10 w-full min-w-0 rounded-xl border border-neutral-200 bg-white px-3 text-[13px] outline-none focus:border-neutral-900 dark:border-neutral-700 dark:bg-neutral-900 dark:focus:border-white ${props.className ?? ''}`}
    />
  )
}

/** Asks the service for an e-mail code, then counts down until another may be asked. */
function useEmailCode(setError: (error: string) => void) {
  const { service } = useModel()
  const [sending, setSending] = useState(false)
  // Counted against a deadline, so a late tick never stretches the wait.
  const [resendAt, setResendAt] = useState(0)
  const [now, setNow] = useState(0)
  const countdown = resendAt > now ? Math.ceil((resendAt - now) / 1_000) : 0

  useEffect(() => {
    if (resendAt === 0) return
    const timer = setInterval(() => setNow(Date.now()), 1_000)
    return () => clearInterval(timer)
  }, [resendAt])

  const send = async (typedEmail: string) => {
    const email = checkedEmail(typedEmail)
    if (email === null) {
      setError('请输入有效的邮箱地址')
      return
    }
    if (sending || countdown > 0) return
    setError('')
    setSending(true)
    try {
      await service.sendEmailCode(email)
      const sentAt = Date.now()
      setNow(sentAt)
      setResendAt(sentAt + resendSeconds * 1_000)
    } catch (reason) {
      showFailure(reason, setError)
    } finally {
      setSending(false)
    }
  }
  const label = sending ? '发送中…' : countdown > 0 ? `${countdown}s 后重发` : '获取验证码'
  return { send, label, waiting: sending || countdown > 0 }
}

/**
 * Sign-in and registration. In the view "login" a success goes home; shown in place of a
 * view that needs an account (`inPlace`), the view stays and shows its content.
 */
function SignInForm({ startMode, inPlace }: { startMode: SignInMode; inPlace: boolean }) {
  const { service, catalogue, account, openView, showCelebration } = useModel()
  const { showToast } = useFrame()
  const [mode, setMode] = useState(startMode)
  const [codeRequired, setCodeRequired] = useState(false)
  const [form, setForm] = useState({ email: '', password: '', confirmation: '', code: '', invite: '', agreed: false })
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const emailCode = useEmailCode(setError)
  const registering = mode === 'register'

  useEffect(() => {
    service.emailCodeRequired().then(
      (answer) => setCodeRequired(answer.required === true),
      () => {},
    )
  }, [service])

  const field = (name: 'email' | 'password' | 'confirmation' | 'code' | 'invite') => ({
    value: form[name],
    onChange: (event: { target: { value: string } }) => {
      const rule = name === 'confirmation' ? fieldRules.password : fieldRules[name]
      setForm((current) => ({ ...current, [name]: rule(event.target.value) }))
    },
  })

  const signedIn = (signedInAccount: Account) => {
    account.applyAccount(signedInAccount)
    if (inPlace) {
      showToast('登录成功')
      return
    }
    openView('home')
    if (registering) showCelebration({ kind: 'signup', title: '注册成功', bonus: catalogue.signupBonus })
    else showToast('登录成功')
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault()
    if (busy) return
    const problem = submitError(mode, form, codeRequired)
    if (problem !== null) {
      setError(problem)
      return
    }
    setError('')
    setBusy(true)
    const email = checkedEmail(form.email)!
    try {
      const answer = registering
        ? await service.register(email, form.password, form.invite.trim(), form.code.trim())
        : await service.login(email, form.password)
      signedIn(answer.account)
    } catch (reason) {
      showFailure(reason, setError)
    } finally {
      setBusy(false)
    }
  }

  const switchMode = (next: SignInMode) => {
    setMode(next)
    setError('')
  }

  const link = 'font-medium text-neutral-900 underline-offset-2 hover:underline dark:text-white'
  return (
    <form noValidate onSubmit={(event) => void submit(event)} className="mx-auto flex w-full max-w-80 flex-col items-center gap-3 py-4">
      <img src="/brand-logo.png" alt="" className="size-14" draggable={false} />
      <div className="text-center">
        <h2 className="text-[18px] font-semibold">{registering ? `注册${productName}` : `登录${productName}`}</h2>
        <p className="mt-1 text-[12px] text-neutral-500">{registering ? '使用邮箱创建账号，购买时请用同一邮箱下单' : '使用注册邮箱和密码登录'}</p>
        {registering && (
          <p className="mt-1 text-[12px] text-amber-700 dark:text-amber-300">
            <strong>注册即送 {catalogue.signupBonus} 积分</strong>，注册后点「启动」即可使用
          </p>
        )}
      </div>
      <Input type="email" placeholder="邮箱地址" autoComplete="email" {...field('email')} />
      <Input type="password" placeholder={registering ? '设置密码（至少 8 位）' : '密码'} autoComplete={registering ? 'new-password' : 'current-password'} {...field('password')} />
      {registering && (
        <>
          <Input type="password" placeholder="确认密码" autoComplete="new-password" {...field('confirmation')} />
          {codeRequired && (
            <div className="flex w-full gap-2">
              <Input inputMode="numeric" placeholder="邮箱验证码" autoComplete="one-time-code" {...field('code')} />
              <button
                type="button"
                disabled={emailCode.waiting}
                onClick={() => void emailCode.send(form.email)}
                className="h-10 shrink-0 rounded-xl border border-neutral-200 px-3 text-[12px] font-medium disabled:opacity-50 dark:border-neutral-700"
              >
                {emailCode.label}
              </button>
            </div>
          )}
          <Input placeholder={`邀请码（选填，双方各得 ${catalogue.inviteBonus} 积分）`} {...field('invite')} />
          <label className="flex w-full items-center gap-2 text-[12px] text-neutral-600 dark:text-neutral-300">
            <input type="checkbox" checked={form.agreed} onChange={(event) => setForm((current) => ({ ...current, agreed: event.target.checked }))} />
            同意《用户协议》与《隐私政策》
          </label>
        </>
      )}
      {error && (
        <p role="alert" className="w-full text-[12px] text-red-600">
          {error}
        </p>
      )}
      <button
        type="submit"
        disabled={busy}
        className="h-10 w-full rounded-full bg-neutral-900 text-[14px] font-medium text-white disabled:pointer-events-none disabled:opacity-60 dark:bg-white dark:text-neutral-900"
      >
        {busy ? '请稍候…' : registering ? '注册并登录' : '登录'}
      </button>
      <p className="text-[12px] text-neutral-500">
        {registering ? (
          <>
            已有账号？
            <button type="button" className={link} onClick={() => switchMode('login')}>
              去登录
            </button>
          </>
        ) : (
          <>
            还没有账号？注册送 {catalogue.signupBonus} 积分，
            <button type="button" className={link} onClick={() => switchMode('register')}>
              免费注册
            </button>
          </>
        )}
      </p>
    </form>
  )
}

/** The sign-in form in the mode it was last opened with; made anew when that mode changes. */
export function SignInView({ inPlace = false }: { inPlace?: boolean }) {
  const { signInMode } = useModel()
  return <SignInForm key={signInMode} startMode={signInMode} inPlace={inPlace} />
}
