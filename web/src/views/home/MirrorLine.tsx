import { useModel } from '../../model'

const bytesPerMegabyte = 1_048_576

/** The package the Claude Desktop mirror offers, for a Claude Desktop that is not installed. */
export function MirrorLine() {
  const { tool, tools } = useModel()
  const { mirror } = tools
  if (tool !== 'claude' || tools.setup.claude.installed || !mirror?.version) return null
  const size = mirror.size?.x64
  return (
    <p className="px-1 text-[12px] text-neutral-600 dark:text-neutral-300">
      官方安装包 v{mirror.version}
      {typeof size === 'number' && ` · ${Math.round(size / bytesPerMegabyte)} MB`}
      <span className="ml-2 text-neutral-400">社区镜像 · 国内可直连</span>
    </p>
  )
}
