import { describe, expect, it } from 'vitest'
import { edgeVersion, supportsColourFeatures, trimTrailingSlashes } from './preconditions'

describe('trimTrailingSlashes', () => {
  it.each([
    ['https://app.example.com', 'https://app.example.com'],
    ['https://app.example.com///', 'https://app.example.com'],
    ['https://app.example.com/base/', 'https://app.example.com/base'],
    ['///', ''],
    ['', ''],
  ])('turns %j into %j', (address, trimmed) => {
    expect(trimTrailingSlashes(address)).toBe(trimmed)
  })
})

describe('supportsColourFeatures', () => {
  const supporting = (...unsupported: string[]) => ({
    supports: (property: string, value: string) => property === 'color' && !unsupported.includes(value),
  })

  it.each([
    ['a web view with both colour features', supporting(), true],
    ['a web view without oklch()', supporting('oklch(0% 0 0)'), false],
    ['a web view without color-mix()', supporting('color-mix(in oklab, red, blue)'), false],
    ['a web view without the style-query function', {}, false],
    ['a web view without the CSS namespace', undefined, false],
  ])('%s passes: %s', (_case, css, passes) => {
    expect(supportsColourFeatures(css)).toBe(passes)
  })
})

describe('edgeVersion', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/90.0 Safari/537.36 Edg/90.0.818.66', '90'],
    ['Mozilla/5.0 (Windows NT 10.0) Edge/18.19041', '18'],
    ['Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/90.0 Safari/537.36', null],
  ])('finds the Edge version in %s', (userAgent, version) => {
    expect(edgeVersion(userAgent)).toBe(version)
  })
})
