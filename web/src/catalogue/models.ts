import type { ToolId } from '../tools'

/** The text models of the relay, in the order the picker and the price table list them. */
export const textModels = [
  'deepseek-v4.1-flash',
  'gpt-5.6-luna',
  'gpt-5.6-terra',
  'gpt-5.6-sol',
  'gpt-6-luna',
  'gpt-6-sol',
  'gpt-6.1-sol',
  'gpt-6-astra',
]

/** The models a tool can start with, in the order the picker lists them. */
export const toolModels: Record<ToolId, string[]> = {
  codex: textModels,
  claude: ['deepseek-v4.1-flash', 'Claude Code 全模型'],
  workbuddy: ['deepseek-v4.1-flash', 'WorkBuddy 全模型'],
}

export const defaultSelectedModels: Record<ToolId, string> = {
  codex: 'gpt-6-sol',
  claude: 'claude-sonnet-4-6',
  workbuddy: 'deepseek-v4.1-flash',
}

function groupLabel(model: string): string {
  if (model.startsWith('deepseek')) return 'DeepSeek'
  if (model.startsWith('gpt-5.6')) return 'GPT-5.6'
  if (model.startsWith('gpt-6')) return 'GPT-6'
  return 'Pro 订阅卡'
}

/** The models grouped by family, groups in the order they first occur. */
export function modelGroups(models: string[]): Array<{ label: string; models: string[] }> {
  const groups: Array<{ label: string; models: string[] }> = []
  for (const model of models) {
    const label = groupLabel(model)
    const group = groups.find((entry) => entry.label === label)
    if (group) group.models.push(model)
    else groups.push({ label, models: [model] })
  }
  return groups
}
