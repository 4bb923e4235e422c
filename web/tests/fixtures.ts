import { readFileSync } from 'node:fs'
import type { Replies, Reply, ServiceReplies } from './harness'

/** A signed-in customer with points and a relay key, as the service answers it. */
export const account = {
  id: 'u-1024',
  nickname: '小林',
  email: 'lin@example.cn',
  since: '2026-11-02',
  points: 42.5,
  totalPaid: 30,
  streak: 2,
  checkedToday: false,
  inviteCode: 'LIN42',
  subPlan: '',
  subExpire: '',
  apiKey: 'sk-tavo-3f9a0c1d2e4b5a6c',
  apiBase: 'https://relay.test',
  gatewayError: '',
}

export const clientConfig = {
  apiKey: 'sk-tavo-3f9a0c1d2e4b5a6c',
  tools: { codex: { baseUrl: 'https://relay.test/v1', model: 'gpt-6-sol' } },
}

export const nativeReplies: Replies = {
  'plugin:app|version': { ok: '0.1.197' },
  'plugin:updater|check': { ok: null },
  window_control: { ok: null },
  detect_clients: {
    ok: [
      { id: 'codex', installed: true },
      { id: 'workbuddy', installed: false },
      { id: 'claude', installed: false },
    ],
  },
  check_codex_update: { ok: { installed: true, currentVersion: '26.1.3', latestVersion: '26.1.3', available: false } },
  claude_desktop_version: { ok: null },
  list_codex_accounts: { ok: [] },
  get_saved_connection: { ok: null },
  apply_client_config: { ok: [] },
  apply_changes: { ok: [{ clientId: 'codex', clientName: 'Codex', success: true, message: 'Codex 已接入', configPath: '/h/.codex/config.toml', backupPath: null }] },
  launch_client: { ok: null },
  is_client_running: { ok: true },
  stop_client: { ok: { stopped: true, remaining: [] } },
}

/** How the native side answers `claude_desktop_status`, with or without the gateway profile. */
export function claudeDesktopStatus(configured: boolean): Reply {
  return {
    ok: { installed: true, configured, applied: configured, gateway: configured ? 'https://relay.test' : null, models: configured ? ['gpt-6-sol'] : [] },
  }
}

export const serviceReplies: ServiceReplies = {
  'GET /app-api/announcements': { body: { items: [] } },
  'GET /app-api/auth': { body: { account } },
  'GET /app-api/ledger': { body: { entries: [], orders: [] } },
  'GET /app-api/ops': { body: {} },
  'GET /app-api/pricing': { body: { rows: [] } },
  'GET /app-api/claude-mirror': { body: { version: '1.3.0', size: { x64: 146_800_640 } } },
  'GET /app-api/email-code': { body: { required: false } },
  'GET /app-api/client-config': { body: clientConfig },
  'POST /app-api/events': { body: {} },
}


/** The page's built-in settings as config/settings.json gives them (page_* without the prefix). */
export const pageSettings: Record<string, string> = Object.fromEntries(
  Object.entries(JSON.parse(readFileSync(new URL('../../config/settings.json', import.meta.url), 'utf8')) as Record<string, string>)
    .filter(([name]) => name.startsWith('page_'))
    .map(([name, value]) => [name.slice('page_'.length), value]),
)

/** A clipboard of the page's own, read and written by the test through `window.__clipboard`. */
export const fakeClipboard = `Object.defineProperty(navigator, 'clipboard', { value: {
  writeText: async (text) => { window.__clipboard = text },
  readText: async () => window.__clipboard ?? '',
} })`
