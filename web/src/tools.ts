import type { ToolSwitches } from './catalogue/offers'

/** The tools the page offers, always in this order. */
export type ToolId = 'codex' | 'claude' | 'workbuddy'

export interface Tool {
  id: ToolId
  name: string
  /** The name on the basic edition's narrow tabs. */
  shortName: string
  icon: string
}

export const tools: Tool[] = [
  { id: 'codex', name: 'Codex', shortName: 'Codex', icon: '/assets/icons/openai.svg' },
  { id: 'claude', name: 'Claude Desktop', shortName: 'Claude', icon: '/assets/icons/claude.svg' },
  { id: 'workbuddy', name: 'WorkBuddy', shortName: 'WorkBuddy', icon: '/assets/icons/workbuddy.svg' },
]

export const toolIds: ToolId[] = tools.map((tool) => tool.id)

export function toolById(id: ToolId): Tool {
  return tools.find((tool) => tool.id === id)!
}

export function toolName(id: ToolId): string {
  return toolById(id).name
}

export function offeredTools(switches: ToolSwitches): Tool[] {
  return tools.filter((tool) => switches[tool.id] !== false)
}

/** The tool to show: the current one while it is offered, else the first offered, else Codex. */
export function offeredToolOr(current: ToolId, switches: ToolSwitches): ToolId {
  const offered = offeredTools(switches)
  if (offered.some((tool) => tool.id === current)) return current
  return offered[0]?.id ?? 'codex'
}
