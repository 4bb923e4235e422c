import { Channel, invoke } from './core'

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: Record<string, never> }

interface UpdateCheckAnswer {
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

  constructor(answer: UpdateCheckAnswer) {
    this.version = answer.version
    this.currentVersion = answer.currentVersion
    this.notes = answer.notes
    this.date = answer.date
  }

  /** Downloads, verifies and installs the offered package, reporting each download event. */
  async downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
    await invoke<null>('plugin:updater|download_and_install', { onEvent: new Channel(onEvent) })
  }
}

/** Asks the shell's self-update service for a newer version; null when there is none. */
export async function check(): Promise<Update | null> {
  const answer = await invoke<UpdateCheckAnswer | null>('plugin:updater|check')
  return answer ? new Update(answer) : null
}
