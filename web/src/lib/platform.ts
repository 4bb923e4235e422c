export type Platform = 'macos' | 'windows' | 'linux'

export function isMacUserAgent(userAgent: string): boolean {
  return /Macintosh|Mac OS X/i.test(userAgent)
}

export function platformFromUserAgent(userAgent: string): Platform {
  if (isMacUserAgent(userAgent)) return 'macos'
  if (/Windows/i.test(userAgent)) return 'windows'
  return 'linux'
}
