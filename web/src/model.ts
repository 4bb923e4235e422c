import { createContext, useContext } from 'react'
import type { SignInMode } from './account/signInForm'
import type { Catalogue } from './catalogue/offers'
import type { PriceTable } from './catalogue/pricing'
import type { DesktopObject } from './desktop'
import type { Service } from './service/service'
import type { AccountState } from './state/useAccount'
import type { ClientSettingsState } from './state/useClientSettings'
import type { DesktopReleaseState } from './state/useDesktopRelease'
import type { LauncherState } from './state/useLauncher'
import type { OfficialAccountsState } from './state/useOfficialAccounts'
import type { ToolsState } from './state/useTools'
import type { Tool, ToolId } from './tools'

export type View = 'home' | 'plans' | 'points' | 'accounts' | 'proxy' | 'api' | 'pricing' | 'login' | 'account'
export type Edition = 'basic' | 'advanced'

export interface Celebration {
  kind?: 'signup'
  title: string
  bonus: number
  upgraded?: string
  models?: string[]
}

/** Everything the views read and start, made once by the app frame. */
export interface Model {
  shell: DesktopObject
  service: Service
  catalogue: Catalogue
  prices: PriceTable
  account: AccountState
  official: OfficialAccountsState
  tools: ToolsState
  settings: ClientSettingsState
  launcher: LauncherState
  edition: Edition
  chooseEdition: (edition: Edition) => void
  dark: boolean
  toggleDark: () => void
  collapsed: boolean
  toggleCollapsed: () => void
  offered: Tool[]
  tool: ToolId
  /** Sets the tool and, unless told to keep it, the view "home". */
  selectTool: (tool: ToolId, keepView?: boolean) => void
  view: View
  openView: (view: View) => void
  /** The mode the sign-in form starts in. */
  signInMode: SignInMode
  openSignIn: (mode: SignInMode) => void
  /** Sends an action that needs an account to the sign-in view. */
  requireSignIn: () => void
  openLink: (url: string) => void
  /** Opens an outside address, or copies it when it cannot be opened. */
  openOrCopy: (url: string) => void
  /** The desktop application's release, asked for by the announcement bar. */
  release: DesktopReleaseState
  showCelebration: (celebration: Celebration) => void
  signOut: () => void
  /** The basic edition's panel ignores its actions while any install, clearing or authorization runs. */
  blocked: boolean
  width: number
}

export const ModelContext = createContext<Model | null>(null)

export function useModel(): Model {
  const model = useContext(ModelContext)
  if (!model) throw new Error('useModel is used outside the app frame')
  return model
}
