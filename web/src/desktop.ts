import type { Platform } from './lib/platform'
import type { DesktopBridge } from './native/bridge'
import type { Updater } from './update/updater'

/** What the bootstrap publishes for every later page module. */
export interface DesktopObject {
  apiBase: string
  version: string
  platform: Platform
  native: DesktopBridge
  updater: Updater
}

declare global {
  interface Window {
    __TV_DESKTOP__?: DesktopObject
  }
}

/** The desktop object, or undefined when the page does not run in the desktop application. */
export function desktop(): DesktopObject | undefined {
  return window.__TV_DESKTOP__
}
