/**
 * Version comparisons. Each piece counts as the number its leading digits spell (none: 0)
 * and a missing piece counts as 0. Positive when `a` is newer, negative when older, else 0.
 */

/** Dotted pieces, so "1.2" equals "1.2.0" and "1.2-beta" reads as 1.2. */
export function compareVersions(a: string, b: string): number {
  return comparePieces(a.split('.'), b.split('.'))
}

/**
 * The application's own versions, in pieces between "." and "-", so 0.1.197-1 is newer
 * than 0.1.197.
 */
export function compareAppVersions(a: string, b: string): number {
  return comparePieces(a.split(/[.-]/), b.split(/[.-]/))
}

function comparePieces(left: string[], right: string[]): number {
  for (let index = 0; index < Math.max(left.length, right.length); index++) {
    const difference = leadingNumber(left[index]) - leadingNumber(right[index])
    if (difference !== 0) return Math.sign(difference)
  }
  return 0
}

function leadingNumber(piece: string | undefined): number {
  const digits = /^\d+/.exec(piece ?? '')
  return digits ? Number(digits[0]) : 0
}
