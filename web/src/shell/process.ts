import { invoke } from './core'

/** Restarts the application; when it works the page ends before any answer comes. */
export function restart(): Promise<void> {
  return invoke<void>('plugin:process|restart')
}
