import { describe, expect, it } from 'vitest'
import { compareAppVersions, compareVersions } from './versions'

describe('version comparisons', () => {
  it.each([
    ['1.10.0', '1.9.9', 1, 1],
    ['1.9.9', '1.10.0', -1, -1],
    ['1.2', '1.2.0', 0, 0],
    ['1.2-beta', '1.2', 0, 0],
    ['1.2-beta', '1.3', -1, -1],
    ['0.1.198', '0.1.197', 1, 1],
    ['v2', '1', -1, -1],
    ['', '0.0', 0, 0],
    ['2.0.0.1', '2', 1, 1],
    ['010', '9', 1, 1],
    ['0.1.10', '0.1.9', 1, 1],
    // Only the application's comparison splits at "-": the fourth piece decides.
    ['0.1.197-1', '0.1.197', 0, 1],
    ['0.1.197', '0.1.197-1', 0, -1],
    ['1.2-3', '1.2.3', -1, 0],
  ])('%s against %s: %i dotted, %i for the application', (a, b, dotted, app) => {
    expect(compareVersions(a, b)).toBe(dotted)
    expect(compareAppVersions(a, b)).toBe(app)
  })
})
