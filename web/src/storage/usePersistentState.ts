import { useEffect, useState, type Dispatch, type SetStateAction } from 'react'
import type { PersistentName } from './keys'
import { loadPersistent, pageStorage, savePersistent } from './persistent'

/**
 * A state value that outlives the page: read from local storage on first use, and written
 * back after first use and on every change, so its default is stored from the first start.
 */
export function usePersistentState<T>(name: PersistentName, fallback: T): [T, Dispatch<SetStateAction<T>>] {
  const [value, setValue] = useState<T>(() => loadPersistent(pageStorage(), name, fallback))
  useEffect(() => {
    savePersistent(pageStorage(), name, value)
  }, [name, value])
  return [value, setValue]
}
