/**
 * Turns whatever a rejected command or a failed operation carried into an Error whose
 * message can be shown to the user as it stands. Native failures arrive as plain texts.
 */
export function toError(reason: unknown): Error {
  if (reason instanceof Error) return reason
  if (typeof reason === 'string') return new Error(reason)
  return new Error(describeValue(reason))
}

function describeValue(value: unknown): string {
  let json: string | undefined
  try {
    json = JSON.stringify(value)
  } catch {
    json = undefined
  }
  // An empty object says nothing as JSON; its default text form is at least honest.
  return json === undefined || json === '{}' ? String(value) : json
}
