import type { DesktopBridge } from '../native/bridge'
import type { ToolId } from '../tools'

/**
 * Takes the managed settings out of a tool; fails with the text to show. Claude Desktop is
 * connected through its gateway profile, which only its own disabling undoes, and one that
 * was never connected is left untouched.
 */
export async function clearManagedConfig(bridge: Pick<DesktopBridge, 'clearConfig' | 'claudeDesktop'>, tool: ToolId): Promise<void> {
  if (tool !== 'claude') return bridge.clearConfig(tool)
  const { configured } = await bridge.claudeDesktop.status()
  if (!configured) throw new Error('Claude Desktop 当前没有 TAVO 受管配置。')
  await bridge.claudeDesktop.disable()
}
