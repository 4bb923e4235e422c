import type { DownloadEvent } from '../shell/updater'

const bytesPerMegabyte = 1_048_576

/**
 * Counts the bytes of one package download and turns each download event into the
 * percentage the views show. Only "Finished" reaches 100: the package still has to be
 * verified and installed after the last byte arrives.
 */
export class DownloadProgress {
  private expectedBytes = 0
  private receivedBytes = 0

  /** The percentage to report for this event. */
  onEvent(event: DownloadEvent): number {
    switch (event.event) {
      case 'Started':
        this.expectedBytes = event.data.contentLength ?? 0
        return 0
      case 'Progress':
        this.receivedBytes += event.data.chunkLength
        if (this.expectedBytes <= 0) return 0
        return Math.min(99, Math.round((this.receivedBytes / this.expectedBytes) * 100))
      case 'Finished':
        return 100
    }
  }

  /** The message for a failed download or install, with how far the download got. */
  failureMessage(reason: unknown): string {
    const expected = this.expectedBytes > 0 ? `/${megabytes(this.expectedBytes)}MB` : ''
    return `下载或安装失败：${reasonText(reason)}（已下载 ${megabytes(this.receivedBytes)}MB${expected}）`
  }
}

function megabytes(bytes: number): number {
  return Math.round(bytes / bytesPerMegabyte)
}

function reasonText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason)
}
