/** The records the native commands answer and the shapes the views get from the bridge. */

export type ClientId = 'codex' | 'claude' | 'workbuddy' | 'claude-code'
export type InstallableClientId = 'codex' | 'claude'
export type WindowAction = 'drag' | 'minimize' | 'toggle-maximize' | 'close' | 'compact' | 'regular'

export type PercentCallback = (percent: number) => void

export interface DetectedClient {
  id: ClientId
  name: string
  installed: boolean
  configured: boolean
  configPath: string
  executablePath: string | null
  startMenuEntry: null
  detail: string
  provider: string | null
  apiBase: string | null
  keyHint: string | null
  models: string[]
}

export interface UpdateCheck {
  installed: boolean
  current: string | null
  latest: string | null
  available: boolean
}

export interface UninstallOutcome {
  clientId: ClientId
  removed: string[]
  notes: string[]
}

export interface StopOutcome {
  stopped: boolean
  remaining: string[]
}

export interface RelayConnection {
  apiKey: string
  baseUrl: string
  model: string
}

export interface SavedConnection {
  requestUrl: string
  apiKey: string
  model: string
}

export interface OfficialCodexConfig {
  chatgptLogin: boolean
  [field: string]: unknown
}

export interface CodexAccountRow {
  id: string
  email: string
  plan: string | null
  active: boolean
}

export interface ClaudeDesktopStatus {
  installed: boolean
  configured: boolean
  applied: boolean
  gateway: string | null
  models: string[]
}

/** The answer of `check_codex_update`; only the fields the bridge reads are named. */
export interface CodexUpdateStatus {
  installed: boolean
  currentVersion: string | null
  latestVersion: string | null
  available: boolean
}

export interface ApplyResult {
  clientId: ClientId
  clientName: string
  success: boolean
  message: string
  configPath: string
  backupPath: string | null
}

export interface CodexAccountSummary {
  accountId: string
  email: string
  planType?: string
  active: boolean
}
