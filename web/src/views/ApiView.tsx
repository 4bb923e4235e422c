import { useState, type InputHTMLAttributes } from 'react'
import { useModel } from '../model'
import { showFailure } from '../service/request'
import type { CustomApi } from '../state/useClientSettings'
import { Icon } from '../ui/icons'
import { Pill } from '../ui/pieces'

type TestState = { state: 'idle' } | { state: 'testing' } | { state: 'ok'; text: string } | { state: 'fail'; text: string }

export function Field({ label, mono = false, ...input }: { label: string; mono?: boolean } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="flex flex-col gap-1 text-[12px] text-neutral-500">
      {label}
      <input
        {...input}
        className={`h-9 rounded-xl border border-neutral-200 bg-white px-3 text-[13px] text-neutral-900 outline-none focus:border-neutral-900 dark:border-neutral-700 dark:bg-neutral-900 dark:text-neutral-100 dark:focus:border-white ${mono ? 'font-mono' : ''}`}
      />
    </label>
  )
}

/** The user's own API address, key and model, with a test through the service. */
export function ApiView() {
  const { service, account, settings, launcher, tool, openView, requireSignIn } = useModel()
  const [test, setTest] = useState<TestState>({ state: 'idle' })
  const { api, setApi } = settings

  const change = (field: keyof CustomApi) => (event: { target: { value: string } }) => {
    setApi((current) => ({ ...current, [field]: event.target.value }))
    setTest({ state: 'idle' })
  }

  const runTest = async () => {
    if (test.state === 'testing') return
    if (!account.signedIn) {
      requireSignIn()
      return
    }
    setTest({ state: 'testing' })
    try {
      const answer = await service.testEndpoint(api.url, api.key, api.model)
      if (answer.ok) {
        const missing = answer.modelFound === false ? ` · 未找到模型 ${api.model}` : ''
        setTest({ state: 'ok', text: `连接正常 · ${answer.ms}ms${missing}` })
      } else {
        setTest({ state: 'fail', text: answer.error || '连接失败' })
      }
    } catch (reason) {
      setTest({ state: 'idle' })
      showFailure(reason, (text) => setTest({ state: 'fail', text }))
    }
  }

  const save = () => {
    settings.setConfigured(true)
    launcher.setMethod(tool, 'api')
    openView('home')
  }

  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-[16px] font-semibold">API 配置</h2>
      <Field label="配置名称" placeholder="例如：我的接口" value={api.name} onChange={change('name')} />
      <Field label="API 地址" mono placeholder="https://api.example.com/v1" value={api.url} onChange={change('url')} />
      <Field label="API Key" mono type="password" placeholder="sk-••••••••" value={api.key} onChange={change('key')} />
      <Field label="模型 ID" mono placeholder="例如 gpt-5" value={api.model} onChange={change('model')} />
      {(test.state === 'ok' || test.state === 'fail') && (
        <p role="status" className={`flex items-center gap-1 text-[12px] ${test.state === 'ok' ? 'text-emerald-600' : 'text-red-600'}`}>
          {test.state === 'ok' && <Icon name="check" size={13} />}
          {test.text}
        </p>
      )}
      <div className="flex gap-2">
        <Pill look="soft" onClick={() => void runTest()}>
          {test.state === 'testing' ? '测试中…' : '测试连接'}
        </Pill>
        <Pill onClick={save}>保存配置</Pill>
      </div>
    </section>
  )
}
