/**
 * Compares two dotted version texts piece by piece. Each piece counts as the number its
 * leading digits spell (none: 0) and a missing piece counts as 0, so "1.2" equals "1.2.0"
 * and "1.2-beta" reads as 1.2. Positive when `a` is newer, negative when older, else 0.
 */
export function compareVersions(a: string, b: string): number {
  const left = a.split('.')
  const right = b.split('.')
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
