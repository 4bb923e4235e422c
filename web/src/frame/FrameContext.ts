import { createContext, useContext } from 'react'
import type { UpdateOffer } from '../update/updater'
import type { ShowToast } from './useToast'

/** What the frame offers the views placed inside it. */
export interface Frame {
  showToast: ShowToast
  /** The newer version found at start, held while the frame exists. */
  updateOffer: UpdateOffer | null
  /** null while no update runs, else 0 to 100. */
  updateProgress: number | null
  startUpdate: () => void
}

export const FrameContext = createContext<Frame | null>(null)

export function useFrame(): Frame {
  const frame = useContext(FrameContext)
  if (!frame) throw new Error('useFrame is used outside the app frame')
  return frame
}
