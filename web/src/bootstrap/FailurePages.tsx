import { useLayoutEffect, type CSSProperties, type ReactNode } from 'react'
import { edgeVersion } from './preconditions'
import { markFirstView } from './startupMarks'

// Drawn without the stylesheet's classes: these pages must read well where it cannot load
// or render.
const panel: CSSProperties = {
  minHeight: '100vh',
  boxSizing: 'border-box',
  background: '#fff',
  color: '#111',
  display: 'flex',
  flexDirection: 'column',
  gap: 12,
  padding: '32px 28px',
  fontFamily: 'system-ui, -apple-system, "Segoe UI", "Microsoft YaHei", sans-serif',
}
const heading: CSSProperties = { margin: 0, fontSize: 18 }
const paragraph: CSSProperties = { margin: 0, fontSize: 13, lineHeight: 1.7, color: '#525252' }
const commandBlock: CSSProperties = {
  margin: 0,
  fontSize: 12,
  background: '#f5f5f5',
  borderRadius: 6,
  padding: '10px 12px',
  overflowX: 'auto',
}
const note: CSSProperties = { margin: 0, fontSize: 12, color: '#737373' }
const actions: CSSProperties = { display: 'flex', gap: 8 }
const controlBase: CSSProperties = {
  fontSize: 13,
  lineHeight: '20px',
  padding: '6px 14px',
  borderRadius: 8,
  cursor: 'pointer',
  fontFamily: 'inherit',
}
const darkLink: CSSProperties = { ...controlBase, background: '#111', color: '#fff', textDecoration: 'none', border: '1px solid #111' }
const borderedButton: CSSProperties = { ...controlBase, background: '#fff', color: '#111', border: '1px solid #d4d4d4' }

function FailurePanel({ children }: { children: ReactNode }) {
  // A failure page is the page's first view.
  useLayoutEffect(markFirstView, [])
  return <div style={panel}>{children}</div>
}

/** The name of the build setting that holds the web application service's origin. */
const apiBaseSettingName = 'web_app_service_origin'
const rebuildCommand =
  `cmake -S . -B build -DTAVO_SETTING_${apiBaseSettingName}=https://www.corvel.example && cmake --build build`

export function MissingAddressPage() {
  return (
    <FailurePanel>
      <h1 style={heading}>缺少站点地址，无法启动</h1>
      <p style={paragraph}>
        这个安装包在构建时没有设置 <code>{apiBaseSettingName}</code>
        ，所以不知道应该连接哪个Corvel站点。 请用下面的命令重新打包，或联系客服获取正式安装包。
      </p>
      <pre style={commandBlock}>{rebuildCommand}</pre>
    </FailurePanel>
  )
}

const webViewRuntimeDownload = 'https://go.microsoft.com/fwlink/p/?LinkId=2124703'

export function ComponentPage({ userAgent }: { userAgent: string }) {
  const version = edgeVersion(userAgent)
  return (
    <FailurePanel>
      <h1 style={heading}>请先更新系统组件（30 秒）</h1>
      <p style={paragraph}>
        这台电脑的 <b>Microsoft Edge WebView2 运行时</b>版本过旧{version !== null && `（当前 v${version}）`}
        ，而新版界面用到了它不支持的特性， 所以按钮、卡片的圆角和配色会显示异常。
      </p>
      <p style={paragraph}>
        点下面的按钮下载安装（约 1.8 MB），装完<b>重新打开</b>Corvel客户端即可恢复正常。
      </p>
      <div style={actions}>
        <a style={darkLink} href={webViewRuntimeDownload} target="_blank" rel="noreferrer">
          下载 WebView2 运行时
        </a>
        <button type="button" style={borderedButton} onClick={() => window.location.reload()}>
          我装好了，重新检测
        </button>
      </div>
      <p style={note}>
        如果链接打不开：在浏览器访问 Microsoft 官网搜索 “WebView2 Runtime”， 下载 Evergreen Standalone Installer 安装即可。
      </p>
    </FailurePanel>
  )
}
