import type { DesktopBridge } from '../native/bridge'
import type { Service } from '../service/service'
import type { CustomApi } from '../state/useClientSettings'
import { toolName, type ToolId } from '../tools'

export type Method = 'sub' | 'official' | 'api'

export interface LaunchPlan {
  tool: ToolId
  method: Method | undefined
  signedIn: boolean
  /** The stored selection, not the effective model: the service applies the user's rules itself. */
  selectedModel: string
  api: CustomApi
  officialAccountId: string | null
}

export interface LaunchDeps {
  bridge: Pick<DesktopBridge, 'configure' | 'claudeDesktop' | 'configureOfficial' | 'launch'>
  service: Pick<Service, 'clientConfig'>
  showToast: (text: string, durationMs?: number) => void
}

/** Claude Desktop's gateway takes the relay's origin: one final "/v1" goes, "/v1/" stays. */
export function withoutFinalV1(baseUrl: string): string {
  return baseUrl.endsWith('/v1') ? baseUrl.slice(0, -3) : baseUrl
}

async function configureFromService({ bridge, service, showToast }: LaunchDeps, plan: LaunchPlan): Promise<void> {
  if (!plan.signedIn) throw new Error('请先登录')
  const answer = await service.clientConfig({ [plan.tool]: plan.selectedModel })
  const entry = answer.tools[plan.tool]
  if (!entry) throw new Error(`接入配置里没有 ${toolName(plan.tool)}`)
  if (plan.tool === 'claude') {
    await bridge.claudeDesktop.apply(answer.apiKey, withoutFinalV1(entry.baseUrl), [entry.model])
    showToast('已接入Corvel积分，在 Claude 里切到「CorvelSkiffwell」即可（若已打开需重启）', 6_000)
  } else {
    await bridge.configure(plan.tool, { apiKey: answer.apiKey, baseUrl: entry.baseUrl, model: entry.model })
  }
}

async function configureCustomApi({ bridge, showToast }: LaunchDeps, plan: LaunchPlan): Promise<void> {
  const { url, key, model } = plan.api
  if (!url || !key || !model) {
    showToast(`自定义 API 还没配置，本次将使用 ${toolName(plan.tool)} 原有设置启动`, 5_200)
    return
  }
  if (plan.tool === 'claude') {
    await bridge.claudeDesktop.apply(key, withoutFinalV1(url), [model])
    showToast('已写入自定义接口，在 Claude 里切到「CorvelSkiffwell」即可（若已打开需重启）', 6_000)
  } else {
    await bridge.configure(plan.tool, { apiKey: key, baseUrl: url, model })
  }
}

async function configureOfficialSignIn({ bridge }: LaunchDeps, plan: LaunchPlan): Promise<void> {
  if (!plan.officialAccountId) throw new Error('请先授权官方账号')
  const answer = await bridge.configureOfficial(plan.officialAccountId)
  if (answer.chatgptLogin === false) throw new Error('本机没有可用的官方登录态，请重新授权一次')
}

/** Writes the chosen connection into the tool, then launches it; fails with the text to show. */
export async function configureAndLaunch(deps: LaunchDeps, plan: LaunchPlan): Promise<void> {
  if (plan.method === 'sub') await configureFromService(deps, plan)
  else if (plan.method === 'api') await configureCustomApi(deps, plan)
  else if (plan.method === 'official' && plan.tool === 'codex') await configureOfficialSignIn(deps, plan)
  await deps.bridge.launch(plan.tool)
}
