import { useEffect, useState } from 'react'
import type { UpdateOffer, Updater } from './updater'

const lookupDelayMs = 4_000

/** The offer of a newer version, or null when the check finds none or fails in any way. */
export function lookForUpdate(updater: Updater): Promise<UpdateOffer | null> {
  return updater.check().catch(() => null)
}

/**
 * Looks for an update once, four seconds after the calling view is first shown, and holds
 * the offer while the view exists. Leaving the view earlier cancels the look-up.
 */
export function useUpdateLookup(updater: Updater | undefined): UpdateOffer | null {
  const [offer, setOffer] = useState<UpdateOffer | null>(null)
  useEffect(() => {
    if (!updater) return
    let shown = true
    const timer = setTimeout(() => {
      void lookForUpdate(updater).then((found) => {
        if (shown && found) setOffer(found)
      })
    }, lookupDelayMs)
    return () => {
      shown = false
      clearTimeout(timer)
    }
  }, [updater])
  return offer
}
