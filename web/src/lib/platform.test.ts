import { describe, expect, it } from 'vitest'
import { isMacUserAgent, platformFromUserAgent } from './platform'

describe('platformFromUserAgent', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0) AppleWebKit/605.1.15', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64; mac os x) AppleWebKit/605.1.15', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120.0', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
  ] as const)('reads %s as %s', (userAgent, platform) => {
    expect(platformFromUserAgent(userAgent)).toBe(platform)
    expect(isMacUserAgent(userAgent)).toBe(platform === 'macos')
  })
})
