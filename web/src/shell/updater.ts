import { Channel, invoke } from './core'

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: Record<string, never> }

interface UpdateManifestEntry {
  version: string
  currentVersion: string
  notes: string
  date: string | null
}

/** A newer version that the shell's self-update service offers. */
export class Update {
  readonly version: string
  readonly currentVersion: string
  readonly notes: string
  readonly date: string | null

  constructor(entry: UpdateManifestEntry) {
    this.version = entry.version
    this.currentVersion = entry.currentVersion
    this.notes = entry.notes
    this.date = entry.date
  }

  /** Downloads, verifies and installs the offered package, reporting each download event. */
  async downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
    await invoke<null>('plugin:updater|download_and_install', { onEvent: new Channel(onEvent) })
  }
}

/** Asks the shell's self-update service for a newer version; null when there is none. */
export async function check(): Promise<Update | null> {
  const entry = await invoke<UpdateManifestEntry | null>('plugin:updater|check')
  return entry ? new Update(entry) : null
}
