/** The API base with every trailing "/" removed. */
export function trimTrailingSlashes(address: string): string {
  return address.replace(/\/+$/, '')
}

type StyleQuery = { supports?: (property: string, value: string) => boolean }

/** The views' colours need oklch() and color-mix(); older web views lack them. */
export function supportsColourFeatures(css: StyleQuery | undefined): boolean {
  if (typeof css?.supports !== 'function') return false
  return css.supports('color', 'oklch(0% 0 0)') && css.supports('color', 'color-mix(in oklab, red, blue)')
}

/** The Edge version a Windows web view names in its user agent, if any. */
export function edgeVersion(userAgent: string): string | null {
  return /(?:Edg|Edge)\/(\d+)/.exec(userAgent)?.[1] ?? null
}
