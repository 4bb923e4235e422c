import { invoke } from './core'

/** The shell's package version, e.g. "0.1.197". */
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}
