import { describe, expect, it } from 'vitest'
import { barEntries, type BarEntry } from './announcements'
import { releaseStatus } from './release'

describe('the desktop release', () => {
  it.each([
    ['0.1.197', { latestVersion: '0.1.198' }, true, false],
    ['0.1.197', { latestVersion: '0.1.197-1' }, true, false],
    ['0.1.10', { latestVersion: '0.1.9' }, false, false],
    ['0.1.197', { latestVersion: '0.1.197' }, false, false],
    ['0.1.197', { latestVersion: '0.2.0', minVersion: '0.1.200' }, true, true],
    ['0.1.197', { minVersion: '0.1.200' }, false, true],
    ['', { latestVersion: '0.2.0', minVersion: '0.2.0' }, false, false],
    ['0.1.197', null, false, false],
  ])('running %s against %j: update %s, unsupported %s', (version, release, updateAvailable, unsupported) => {
    expect(releaseStatus(version, release)).toEqual({ updateAvailable, unsupported })
  })
})

describe('the bar entries', () => {
  const items = [
    { id: 'a', updatedAt: '2026-12-01', tone: 'promo', title: 'A', body: 'first\nsecond', linkUrl: 'https://a.test' },
    { id: 'b', updatedAt: '2026-12-02', tone: 'urgent', title: 'B' },
  ]
  const keysAndTones = (entries: BarEntry[]) => entries.map((entry) => `${entry.key} ${entry.tone}`)
  const release = { latestVersion: '0.2.0' }

  it('puts the update notice first and reads unknown tones as info', () => {
    const entries = barEntries(items, release, { updateAvailable: true, unsupported: false }, [])
    expect(keysAndTones(entries)).toEqual(['update:0.2.0 update', 'a:2026-12-01 promo', 'b:2026-12-02 info'])
    expect(entries[0]).toMatchObject({ title: '新版本 v0.2.0 可用', body: '点右侧「立即更新」，装完自动重启', update: true })
    expect(barEntries([], { ...release, updateNote: '更快了' }, { updateAvailable: true, unsupported: false }, [])[0]!.body).toBe('更快了')
  })

  it.each([
    ['dismissed entries', { updateAvailable: true, unsupported: false }, ['update:0.2.0', 'a:2026-12-01'], ['b:2026-12-02 info']],
    ['an entry dismissed before it was edited', { updateAvailable: false, unsupported: false }, ['a:2026-11-30'], ['a:2026-12-01 promo', 'b:2026-12-02 info']],
    ['the update notice of an older version', { updateAvailable: true, unsupported: false }, ['update:0.1.198'], ['update:0.2.0 update', 'a:2026-12-01 promo', 'b:2026-12-02 info']],
    ['the update notice when the version is no longer supported', { updateAvailable: true, unsupported: true }, [], ['a:2026-12-01 promo', 'b:2026-12-02 info']],
  ])('leave out %s', (_, status, dismissed, expected) => {
    expect(keysAndTones(barEntries(items, release, status, dismissed))).toEqual(expected)
  })
})
