import { useCallback, useEffect, useState } from 'react'

interface Toast {
  text: string
  durationMs: number
  serial: number
}

export type ShowToast = (text: string, durationMs?: number) => void

const defaultToastMs = 1_800

/** One toast line: a newer toast replaces the shown one at once and keeps its own duration. */
export function useToast(): [string | null, ShowToast] {
  const [toast, setToast] = useState<Toast | null>(null)
  const showToast = useCallback<ShowToast>((text, durationMs = defaultToastMs) => {
    setToast((previous) => ({ text, durationMs, serial: (previous?.serial ?? 0) + 1 }))
  }, [])
  useEffect(() => {
    if (!toast) return
    const timer = setTimeout(() => setToast(null), toast.durationMs)
    return () => clearTimeout(timer)
  }, [toast])
  return [toast?.text ?? null, showToast]
}
