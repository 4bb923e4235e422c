import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import './index.css'
import { ComponentPage, MissingAddressPage } from './bootstrap/FailurePages'
import { supportsColourFeatures, trimTrailingSlashes } from './bootstrap/preconditions'
import { startupMarks } from './bootstrap/startupMarks'
import { productName } from './lib/product'
import { platformFromUserAgent } from './lib/platform'
import { createBridge } from './native/bridge'
import { latestMirrorVersion, serviceFor } from './service/service'
import { invoke } from './shell/core'
import { pageStorage } from './storage/persistent'
import { createUpdater } from './update/updater'

performance.mark(startupMarks.scriptEvaluated)

async function shellVersion(): Promise<string> {
  try {
    return await (await import('./shell/app')).getVersion()
  } catch {
    return ''
  }
}

async function bootstrap(): Promise<void> {
  const root = createRoot(document.getElementById('root')!)

  const apiBase = trimTrailingSlashes(__TAVO_API_BASE__)
  if (!apiBase) {
    document.title = `${productName} · 配置缺失`
    root.render(<MissingAddressPage />)
    return
  }
  if (!supportsColourFeatures(globalThis.CSS)) {
    document.title = `${productName} · 需要更新组件`
    root.render(<ComponentPage userAgent={navigator.userAgent} />)
    return
  }

  // The application module loads while the version is asked for; it reads the desktop
  // object only once it renders, after the object is set.
  const application = import('./App')
  const version = await shellVersion()
  const platform = platformFromUserAgent(navigator.userAgent)
  const service = serviceFor({ apiBase, version, store: pageStorage() }, { version, platform })
  window.__TV_DESKTOP__ = {
    apiBase,
    version,
    platform,
    native: createBridge({
      invoke,
      userAgent: navigator.userAgent,
      // The mirror's package is the newest Claude Desktop the user can get; unknown on any failure.
      latestClaudeDesktopVersion: () => latestMirrorVersion(service),
    }),
    updater: createUpdater({
      loadUpdater: () => import('./shell/updater'),
      loadProcess: () => import('./shell/process'),
      reload: () => window.location.reload(),
    }),
  }

  const { default: App } = await application
  root.render(
    <StrictMode>
      <App service={service} />
    </StrictMode>,
  )
}

void bootstrap()
