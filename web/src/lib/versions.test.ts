import { describe, expect, it } from 'vitest'
import { compareVersions } from './versions'

describe('compareVersions', () => {
  it.each([
    ['1.10.0', '1.9.9', 1],
    ['1.9.9', '1.10.0', -1],
    ['1.2', '1.2.0', 0],
    ['1.2-beta', '1.2', 0],
    ['1.2-beta', '1.3', -1],
    ['0.1.198', '0.1.197', 1],
    ['v2', '1', -1],
    ['', '0.0', 0],
    ['2.0.0.1', '2', 1],
    ['010', '9', 1],
  ])('compares %s with %s as %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected)
  })
})
