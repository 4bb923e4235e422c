import { Channel, type CommandArgs } from '../shell/core'
import { toError } from '../lib/errors'
import { isMacUserAgent } from '../lib/platform'
import { compareVersions } from '../lib/versions'
import type {
  ApplyResult,
  ClaudeDesktopStatus,
  ClientId,
  CodexAccountRow,
  CodexAccountSummary,
  CodexUpdateStatus,
  DetectedClient,
  InstallableClientId,
  OfficialCodexConfig,
  PercentCallback,
  RelayConnection,
  SavedConnection,
  StopOutcome,
  UninstallOutcome,
  UpdateCheck,
  WindowAction,
} from './types'

export type Invoke = (cmd: string, args?: CommandArgs) => Promise<unknown>

export interface BridgeOptions {
  invoke: Invoke
  userAgent: string
  /** The newest Claude Desktop version, or null when it is not known. */
  latestClaudeDesktopVersion: () => Promise<string | null>
}

export interface DesktopBridge {
  detect(): Promise<DetectedClient[]>
  canInstall(id: ClientId): boolean
  canLocalize(id: ClientId): boolean
  checkUpdate(id: InstallableClientId): Promise<UpdateCheck>
  install(id: InstallableClientId, onPercent: PercentCallback): Promise<void>
  localize(onPercent: PercentCallback): Promise<void>
  uninstall(id: ClientId): Promise<UninstallOutcome>
  configure(tool: ClientId, connection: RelayConnection): Promise<void>
  launch(id: ClientId): Promise<void>
  stop(id: ClientId): Promise<StopOutcome>
  isRunning(id: ClientId): Promise<boolean>
  openExternal(url: string): Promise<void>
  windowControl(action: WindowAction): Promise<void>
  clearConfig(id: ClientId): Promise<void>
  /** Shows a client's "configuration" or "installation" folder in the file manager. */
  openLocation(id: ClientId, location: 'configuration' | 'installation'): Promise<void>
  getManagedConfig(): Promise<SavedConnection | null>
  getProxy(): Promise<string | null>
  setProxy(proxy: string | null): Promise<void>
  configureOfficial(accountId?: string): Promise<OfficialCodexConfig>
  codexAccounts: {
    list(): Promise<CodexAccountRow[]>
    login(onAccount?: (accountId: string) => void): Promise<CodexAccountRow[]>
    activate(accountId: string): Promise<CodexAccountRow[]>
    remove(accountId: string): Promise<CodexAccountRow[]>
  }
  claudeDesktop: {
    status(): Promise<ClaudeDesktopStatus>
    apply(apiKey: string, baseUrl: string, models: string[]): Promise<void>
    disable(): Promise<void>
  }
}

/** A progress channel that reports each record's `percent`, when it has one, to `onPercent`. */
export function percentChannel(onPercent: PercentCallback): Channel<unknown> {
  return new Channel<unknown>((record) => {
    if (typeof record !== 'object' || record === null) return
    const { percent } = record as { percent?: number | null }
    if (percent !== undefined && percent !== null) onPercent(percent)
  })
}

function toAccountRow(summary: CodexAccountSummary): CodexAccountRow {
  return {
    id: summary.accountId,
    email: summary.email,
    plan: summary.planType ?? null,
    active: summary.active,
  }
}

/** The views' only way to the native commands. It keeps no state of its own. */
export function createBridge({ invoke, userAgent, latestClaudeDesktopVersion }: BridgeOptions): DesktopBridge {
  async function call<T>(cmd: string, args: CommandArgs = {}): Promise<T> {
    try {
      return (await invoke(cmd, args)) as T
    } catch (reason) {
      throw toError(reason)
    }
  }

  const onMac = isMacUserAgent(userAgent)

  async function checkClaudeDesktopUpdate(): Promise<UpdateCheck> {
    const latest = await latestClaudeDesktopVersion()
    const current = (await call<string | null>('claude_desktop_version')) ?? null
    return {
      installed: current !== null,
      current,
      latest,
      available: current !== null && latest !== null && compareVersions(latest, current) > 0,
    }
  }

  const codexAccounts: DesktopBridge['codexAccounts'] = {
    async list() {
      const summaries = await call<CodexAccountSummary[]>('list_codex_accounts')
      return summaries.map(toAccountRow)
    },
    async login(onAccount) {
      // The native side opens the browser itself; the sign-in address it posts is not shown.
      const answer = await call<{ account?: { accountId?: unknown } } | null>('start_codex_oauth_login', {
        onProgress: new Channel(),
      })
      const accountId = answer?.account?.accountId
      if (typeof accountId !== 'string' || accountId.trim() === '') {
        throw new Error('登录完成后未返回授权账号，请重新授权')
      }
      onAccount?.(accountId)
      return codexAccounts.list()
    },
    async activate(accountId) {
      const answer = await call<{ accounts: CodexAccountSummary[] }>('activate_codex_account', { accountId })
      return answer.accounts.map(toAccountRow)
    },
    async remove(accountId) {
      await call('delete_codex_account', { accountId })
      return codexAccounts.list()
    },
  }

  return {
    detect: () => call('detect_clients'),
    canInstall: (id) => onMac && (id === 'codex' || id === 'claude'),
    // Localisation is offered on Windows only, and this build runs as a macOS application.
    canLocalize: () => false,
    async checkUpdate(id) {
      if (id === 'claude') return checkClaudeDesktopUpdate()
      const status = await call<CodexUpdateStatus>('check_codex_update')
      return {
        installed: status.installed,
        current: status.currentVersion,
        latest: status.latestVersion,
        available: status.available,
      }
    },
    async install(id, onPercent) {
      const cmd = id === 'codex' ? 'install_or_update_codex' : 'install_or_update_claude_desktop'
      await call(cmd, { onProgress: percentChannel(onPercent) })
    },
    async localize(onPercent) {
      const status = await call<{ localized?: unknown } | null>('apply_codex_localization', {
        action: 'install',
        onProgress: percentChannel(onPercent),
      })
      if (status?.localized !== true) throw new Error('汉化未生效，请重启 Codex 后重试')
    },
    uninstall: (id) => call('uninstall_client', { clientId: id }),
    async configure(tool, { apiKey, baseUrl, model }) {
      await call('apply_client_config', { input: { apiKey, tool, config: { baseUrl, model } } })
      const results = await call<ApplyResult[]>('apply_changes')
      const failed = results.find((result) => result.success === false)
      if (failed) throw new Error(failed.message)
    },
    async launch(id) {
      await call('launch_client', { clientId: id })
    },
    stop: (id) => call('stop_client', { clientId: id }),
    async isRunning(id) {
      return (await call<boolean>('is_client_running', { clientId: id })) === true
    },
    async openExternal(url) {
      await call('open_external_url', { url })
    },
    async windowControl(action) {
      await call('window_control', { action })
    },
    async clearConfig(id) {
      await call('clear_client_config', { clientId: id })
    },
    async openLocation(id, location) {
      await call('open_client_location', { clientId: id, location })
    },
    async getManagedConfig() {
      const saved = await call<SavedConnection | null>('get_saved_connection')
      if (!saved) return null
      return { requestUrl: saved.requestUrl, apiKey: saved.apiKey, model: saved.model }
    },
    async getProxy() {
      return (await call<string | null>('get_codex_proxy')) ?? null
    },
    async setProxy(proxy) {
      await call('set_codex_proxy', { proxy })
    },
    configureOfficial: (accountId) => call('apply_official_codex_config', { accountId: accountId ?? null }),
    codexAccounts,
    claudeDesktop: {
      status: () => call('claude_desktop_status'),
      async apply(apiKey, baseUrl, models) {
        await call('apply_claude_desktop_config', { apiKey, baseUrl, models })
      },
      async disable() {
        await call('disable_claude_desktop_config')
      },
    },
  }
}
