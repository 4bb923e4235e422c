/**
 * Readers of JSON values of unknown shape. A reader answers the value in its kind, or
 * undefined when the value is not of that kind; records and lists are built from readers
 * of their fields and entries.
 */
export type Reader<T> = (value: unknown) => T | undefined

export const text: Reader<string> = (value) => (typeof value === 'string' ? value : undefined)

export const number: Reader<number> = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : undefined)

export const flag: Reader<boolean> = (value) => (typeof value === 'boolean' ? value : undefined)

/** A name for something: a text, or a whole number written as one. */
export const identifier: Reader<string> = (value) => text(value) ?? (Number.isSafeInteger(value) ? String(value) : undefined)

/** A text that says something: an empty one counts as none. */
export const filledText: Reader<string> = (value) => text(value) || undefined

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** null itself, or a value of the kind. */
export function orNull<T>(read: Reader<T>): Reader<T | null> {
  return (value) => (value === null ? null : read(value))
}

/** A list, keeping the entries of the kind and leaving out the others. */
export function listOf<T>(read: Reader<T>): Reader<T[]> {
  return (value) => {
    if (!Array.isArray(value)) return undefined
    return value.map(read).filter((entry): entry is T => entry !== undefined)
  }
}

/** A list whose entries are all of the kind; where positions count, one stranger spoils it. */
export function allOf<T>(read: Reader<T>): Reader<T[]> {
  return (value) => {
    const entries = listOf(read)(value)
    return entries !== undefined && entries.length === (value as unknown[]).length ? entries : undefined
  }
}

/** An object used as a map: the members of the kind, by name. */
export function entriesOf<T>(read: Reader<T>): Reader<Record<string, T>> {
  return (value) => {
    if (!isRecord(value)) return undefined
    const entries: Record<string, T> = {}
    for (const [name, member] of Object.entries(value)) {
      const entry = read(member)
      if (entry !== undefined) entries[name] = entry
    }
    return entries
  }
}

const malformed = Symbol('malformed')

/** How a record reads one of its fields. */
export type Field<T> = (value: unknown) => T | typeof malformed

/** A field the record cannot do without: missing or of another kind, the record is malformed. */
export function required<T>(read: Reader<T>): Field<T> {
  return (value) => {
    const field = read(value)
    return field === undefined ? malformed : field
  }
}

/** A field that may be missing: missing or of another kind, it takes the fallback (or is left out). */
export function optional<T>(read: Reader<T>, fallback: T): Field<T>
export function optional<T>(read: Reader<T>): Field<T | undefined>
export function optional<T>(read: Reader<T>, fallback?: T): Field<T | undefined> {
  return (value) => {
    const field = read(value)
    return field === undefined ? fallback : field
  }
}

/** A record with the given fields (others are left out); undefined when a required one is missing. */
export function record<T extends object>(fields: { [K in keyof T]-?: Field<T[K]> }): Reader<T> {
  return (value) => {
    if (!isRecord(value)) return undefined
    const result: Partial<T> = {}
    for (const name of Object.keys(fields) as Array<keyof T & string>) {
      const field = fields[name](value[name])
      if (field === malformed) return undefined
      if (field !== undefined) result[name] = field
    }
    return result as T
  }
}
