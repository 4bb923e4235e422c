import { useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react'
import { codeFieldText, codeFromClipboard, codeToRedeem } from '../../catalogue/redeem'
import { useModel } from '../../model'
import type { Grant } from '../../service/records'
import { showFailure } from '../../service/request'

export interface RedeemBoxHandle {
  /** After a buy: ring the box for a while and watch the clipboard for the shop's code. */
  expectCode(): void
}

const highlightMs = 4_000
const scrollDelayMs = 150

/**
 * The field for the card shop's redeem code. Armed by a buy, it looks into the clipboard
 * each time the window gains the focus, until a code is redeemed or the view is left.
 */
export function RedeemBox({
  ref,
  redeeming,
  setRedeeming,
  onGrant,
}: {
  ref: Ref<RedeemBoxHandle>
  redeeming: boolean
  setRedeeming: (on: boolean) => void
  onGrant: (grant: Grant) => void
}) {
  const { account, service, requireSignIn } = useModel()
  const [field, setField] = useState('')
  const [error, setError] = useState('')
  const [watching, setWatching] = useState(false)
  const [recognised, setRecognised] = useState(false)
  const [highlight, setHighlight] = useState(0)
  const box = useRef<HTMLDivElement>(null)
  const input = useRef<HTMLInputElement>(null)

  useImperativeHandle(ref, () => ({
    expectCode() {
      setWatching(true)
      setHighlight((count) => count + 1)
      setTimeout(() => box.current?.scrollIntoView({ behavior: 'smooth', block: 'center' }), scrollDelayMs)
    },
  }))

  useEffect(() => {
    if (highlight === 0) return
    const timer = setTimeout(() => setHighlight(0), highlightMs)
    return () => clearTimeout(timer)
  }, [highlight])

  useEffect(() => {
    if (!watching) return
    const look = () => {
      navigator.clipboard.readText().then(
        (text) => {
          const code = codeFromClipboard(text)
          if (code === null) return
          setField(code)
          setError('')
          setRecognised(true)
          input.current?.focus()
        },
        () => {},
      )
    }
    window.addEventListener('focus', look)
    return () => window.removeEventListener('focus', look)
  }, [watching])

  const redeem = async () => {
    if (redeeming) return
    if (!account.signedIn) {
      requireSignIn()
      return
    }
    const code = codeToRedeem(field)
    if (code === null) {
      setError('兑换码格式不正确，请检查后重试')
      return
    }
    setError('')
    setRedeeming(true)
    try {
      const { grant } = await service.redeem(code)
      setField('')
      setRecognised(false)
      setWatching(false)
      onGrant(grant)
    } catch (reason) {
      showFailure(reason, setError)
    } finally {
      setRedeeming(false)
    }
  }

  const hint = recognised
    ? '已从剪贴板识别兑换码，点「兑换」即可到账'
    : watching
      ? '下单后复制卡网发放的兑换码，回到这里会自动识别'
      : '已拍下？输入卡网发放的兑换码'
  return (
    <div
      ref={box}
      data-highlight={highlight > 0 || undefined}
      className={`rounded-2xl border p-3 transition-shadow ${highlight > 0 ? 'border-amber-400 ring-4 ring-amber-300/60' : 'border-neutral-200 dark:border-neutral-800'}`}
    >
      <p className={`mb-2 text-[12px] ${recognised ? 'text-emerald-600' : 'text-neutral-500'}`}>{hint}</p>
      <div className="flex gap-2">
        <input
          ref={input}
          aria-label="兑换码"
          placeholder="例如 TV-XXXX-XXXX-XXXX"
          value={field}
          onChange={(event) => {
            setField(codeFieldText(event.target.value))
            setError('')
            setRecognised(false)
          }}
          onKeyDown={(event) => event.key === 'Enter' && void redeem()}
          className="h-9 min-w-0 flex-1 rounded-xl border border-neutral-200 bg-white px-3 font-mono text-[13px] uppercase outline-none focus:border-neutral-900 dark:border-neutral-700 dark:bg-neutral-900 dark:focus:border-white"
        />
        <button
          type="button"
          disabled={!field || redeeming}
          onClick={() => void redeem()}
          className="h-9 shrink-0 rounded-xl bg-neutral-900 px-4 text-[13px] font-medium text-white disabled:opacity-40 dark:bg-white dark:text-neutral-900"
        >
          {redeeming ? '兑换中…' : '兑换'}
        </button>
      </div>
      {error && (
        <p role="alert" className="mt-2 text-[12px] text-red-600">
          {error}
        </p>
      )}
    </div>
  )
}
