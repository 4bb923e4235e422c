import type { Announcement } from '../service/records'
import type { DesktopRelease, ReleaseStatus } from './release'

export type Tone = 'info' | 'warn' | 'promo' | 'update'

/** One line of the announcement bar: the application's update notice or an announcement. */
export interface BarEntry {
  key: string
  tone: Tone
  title: string
  body: string
  /** The update notice starts the self-update instead of following a link. */
  update: boolean
  linkUrl?: string
  linkText?: string
}

/** An edited announcement has a new key, so it shows again after it was dismissed. */
export function announcementKey(item: Pick<Announcement, 'id' | 'updatedAt'>): string {
  return `${item.id}:${item.updatedAt}`
}

export function updateKey(latestVersion: string): string {
  return `update:${latestVersion}`
}

function toneOf(tone: unknown): Tone {
  return tone === 'warn' || tone === 'promo' ? tone : 'info'
}

/**
 * What the bar shows, in order: the update notice while the running version is still
 * supported and the notice was not dismissed, then every announcement not dismissed.
 */
export function barEntries(
  items: Announcement[],
  release: DesktopRelease | null,
  status: ReleaseStatus,
  dismissed: readonly string[],
): BarEntry[] {
  const entries: BarEntry[] = []
  const latest = release?.latestVersion
  if (latest && status.updateAvailable && !status.unsupported && !dismissed.includes(updateKey(latest))) {
    entries.push({
      key: updateKey(latest),
      tone: 'update',
      title: `新版本 v${latest} 可用`,
      body: release?.updateNote || '点右侧「立即更新」，装完自动重启',
      update: true,
    })
  }
  for (const item of items) {
    const key = announcementKey(item)
    if (dismissed.includes(key)) continue
    entries.push({
      key,
      tone: toneOf(item.tone),
      title: item.title,
      body: item.body ?? '',
      update: false,
      linkUrl: item.linkUrl || undefined,
      linkText: item.linkText || undefined,
    })
  }
  return entries
}
