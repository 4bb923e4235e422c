import { useCallback, useMemo, useRef, useState } from 'react'
import { defaultSelectedModels } from '../catalogue/models'
import type { ShowToast } from '../frame/useToast'
import { clearManagedConfig } from '../launch/clear'
import { toError } from '../lib/errors'
import type { DesktopBridge } from '../native/bridge'
import type { SavedConnection } from '../native/types'
import { usePersistentState } from '../storage/usePersistentState'
import { toolName, type ToolId } from '../tools'

export interface CustomApi {
  name: string
  url: string
  key: string
  model: string
}

export const defaultCustomApi: CustomApi = { name: '我的自定义接口', url: '', key: '', model: '' }

/** undefined while unknown, null when nothing is saved. */
export type CurrentConfig = SavedConnection | null | undefined

/** The model each tool starts with, the custom API, and the configuration the system wrote last. */
export function useClientSettings(bridge: DesktopBridge, showToast: ShowToast) {
  const [selModel, setSelModel] = usePersistentState<Record<ToolId, string>>('selModel', defaultSelectedModels)
  const [api, setApi] = usePersistentState<CustomApi>('api', defaultCustomApi)
  const [configured, setConfigured] = usePersistentState('configured', true)
  const [currentConfig, setCurrentConfig] = useState<CurrentConfig>(undefined)
  const [clearing, setClearing] = useState<ToolId | null>(null)
  const reading = useRef(0)
  const clearingNow = useRef(false)

  const readCurrentConfig = useCallback(() => {
    const serial = ++reading.current
    bridge.getManagedConfig().then(
      (saved) => serial === reading.current && setCurrentConfig(saved),
      () => serial === reading.current && setCurrentConfig(null),
    )
  }, [bridge])

  const clearToolConfig = useCallback(
    async (tool: ToolId) => {
      if (clearingNow.current) return
      clearingNow.current = true
      setClearing(tool)
      try {
        await clearManagedConfig(bridge, tool)
        showToast(`已清除 ${toolName(tool)} 的 TAVO 受管配置，账号与本地会话保留`, 5_200)
        reading.current++
        setCurrentConfig(null)
        readCurrentConfig()
      } catch (reason) {
        showToast(`清除配置失败：${toError(reason).message}`, 5_200)
      } finally {
        clearingNow.current = false
        setClearing(null)
      }
    },
    [bridge, showToast, readCurrentConfig],
  )

  return useMemo(
    () => ({
      selModel,
      selectModel: (tool: ToolId, model: string) => setSelModel((current) => ({ ...current, [tool]: model })),
      api,
      setApi,
      configured,
      setConfigured,
      currentConfig,
      readCurrentConfig,
      clearing,
      clearToolConfig,
    }),
    [selModel, setSelModel, api, setApi, configured, setConfigured, currentConfig, readCurrentConfig, clearing, clearToolConfig],
  )
}

export type ClientSettingsState = ReturnType<typeof useClientSettings>
