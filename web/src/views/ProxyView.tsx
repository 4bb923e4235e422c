import { useEffect, useState } from 'react'
import { useFrame } from '../frame/FrameContext'
import { links } from '../links'
import { toError } from '../lib/errors'
import { useModel } from '../model'
import { Pill } from '../ui/pieces'
import { Field } from './ApiView'

/** The outbound proxy that Codex (and the official Codex) read from ~/.codex/.env. */
export function ProxyView() {
  const { shell, openLink } = useModel()
  const { showToast } = useFrame()
  const [proxy, setProxy] = useState('')
  const [saving, setSaving] = useState(false)

  useEffect(() => {
    shell.native.getProxy().then(
      (current) => setProxy(current ?? ''),
      () => {},
    )
  }, [shell])

  const write = async (value: string | null) => {
    setSaving(true)
    try {
      await shell.native.setProxy(value)
      setProxy(value ?? '')
      showToast(value === null ? '代理已清除' : '代理已保存，与官方 Codex 共用')
    } catch (reason) {
      showToast(`${value === null ? '清除代理失败' : '保存代理失败'}：${toError(reason).message}`, 5_200)
    } finally {
      setSaving(false)
    }
  }

  const save = () => {
    if (saving) return
    const trimmed = proxy.trim()
    if (!trimmed) {
      showToast('请填写代理地址')
      return
    }
    void write(trimmed)
  }

  return (
    <section className="flex flex-col gap-3">
      <div>
        <h2 className="text-[16px] font-semibold">网络代理</h2>
        <p className="mt-0.5 text-[12px] text-neutral-500">写入 ~/.codex/.env，与官方 Codex 共用</p>
      </div>
      <Field
        label="代理地址"
        mono
        placeholder="例如 http://127.0.0.1:7890 或 socks5h://127.0.0.1:10808"
        value={proxy}
        onChange={(event) => setProxy(event.target.value)}
      />
      <div className="flex gap-2">
        <Pill onClick={save}>{saving ? '保存中…' : '保存'}</Pill>
        <Pill look="soft" onClick={() => !saving && void write(null)}>
          清除
        </Pill>
      </div>
      <div className="flex items-center gap-2 text-[12px] text-neutral-500">
        去购买节点
        {links.proxyShops.map((shop) => (
          <Pill key={shop.name} look="soft" onClick={() => openLink(shop.url)}>
            {shop.name}
          </Pill>
        ))}
      </div>
    </section>
  )
}
