import { useCallback, useMemo, useRef, useState } from 'react'
import { toError } from '../lib/errors'
import type { DesktopBridge } from '../native/bridge'
import type { CodexAccountRow } from '../native/types'
import type { ShowToast } from '../frame/useToast'
import { usePersistentState } from '../storage/usePersistentState'
import { toolName, type ToolId } from '../tools'

export interface OfficialAccount {
  id: string
  tool: ToolId
  email: string
}

type ActiveAccounts = Record<ToolId, string | null>

const noActiveAccounts: ActiveAccounts = { codex: null, claude: null, workbuddy: null }

/**
 * The official Codex sign-ins the native store keeps, mirrored in the page. `onAuthorized`
 * hears of each tool switched to an official sign-in, by an authorization or a switch.
 */
export function useOfficialAccounts(bridge: DesktopBridge, showToast: ShowToast, onAuthorized: (tool: ToolId) => void) {
  const [accounts, setAccounts] = usePersistentState<OfficialAccount[]>('accounts', [])
  const [active, setActive] = usePersistentState<ActiveAccounts>('active', noActiveAccounts)
  const [authorizing, setAuthorizing] = useState<ToolId | null>(null)
  const authorizingNow = useRef(false)

  const applyCodexAccounts = useCallback(
    (rows: CodexAccountRow[]) => {
      setAccounts((current) => [
        ...current.filter((account) => account.tool !== 'codex'),
        ...rows.map((row) => ({ id: row.id, tool: 'codex' as const, email: row.email })),
      ])
      setActive((current) => ({ ...current, codex: rows.find((row) => row.active)?.id ?? null }))
    },
    [setAccounts, setActive],
  )

  const load = useCallback(() => {
    setAccounts((current) => current.filter((account) => account.tool !== 'codex'))
    bridge.codexAccounts.list().then(applyCodexAccounts, () => {})
  }, [bridge, applyCodexAccounts, setAccounts])

  const authorizeOfficial = useCallback(
    async (tool: ToolId) => {
      if (authorizingNow.current) return
      if (tool !== 'codex') {
        showToast(`${toolName(tool)} 请在其官方客户端内登录`)
        return
      }
      authorizingNow.current = true
      setAuthorizing(tool)
      showToast('已打开浏览器，请完成 OpenAI 登录')
      try {
        let signedInId = ''
        const rows = await bridge.codexAccounts.login((id) => {
          signedInId = id
        })
        const account = rows.find((row) => row.id === signedInId)
        if (!account) throw new Error('未能读取本次授权账号，请重新授权')
        await bridge.configureOfficial(account.id)
        applyCodexAccounts(await bridge.codexAccounts.list())
        onAuthorized('codex')
        showToast(`已授权 ${account.email}`)
      } catch (reason) {
        showToast(toError(reason).message || '登录失败')
      } finally {
        authorizingNow.current = false
        setAuthorizing(null)
      }
    },
    [bridge, showToast, applyCodexAccounts, onAuthorized],
  )

  const switchOfficial = useCallback(
    async (account: OfficialAccount) => {
      try {
        await bridge.configureOfficial(account.id)
        applyCodexAccounts(await bridge.codexAccounts.list())
        onAuthorized('codex')
        showToast(`已切换到 ${account.email}，重启 Codex 后生效`)
      } catch (reason) {
        showToast(toError(reason).message || '切换失败')
      }
    },
    [bridge, showToast, applyCodexAccounts, onAuthorized],
  )

  const removeOfficial = useCallback(
    async (account: OfficialAccount) => {
      try {
        applyCodexAccounts(await bridge.codexAccounts.remove(account.id))
      } catch (reason) {
        showToast(toError(reason).message || '移除失败')
      }
    },
    [bridge, showToast, applyCodexAccounts],
  )

  return useMemo(() => {
    const activeAccount = (tool: ToolId) => accounts.find((account) => account.tool === tool && account.id === active[tool]) ?? null
    return { accounts, active, activeAccount, authorizing, load, authorizeOfficial, switchOfficial, removeOfficial }
  }, [accounts, active, authorizing, load, authorizeOfficial, switchOfficial, removeOfficial])
}

export type OfficialAccountsState = ReturnType<typeof useOfficialAccounts>
