/** The forms a redeem code from the card shop takes on its way into the page. */

const fieldLength = 32
const clipboardCode = /\bTV-[A-Z0-9-]{4,60}\b/
const redeemableCode = /^[A-Z0-9-]{6,64}$/

/** What the code field keeps of a typed or pasted text: no white space, at most 32 characters. */
export function codeFieldText(typed: string): string {
  return typed.replace(/\s/g, '').slice(0, fieldLength)
}

/** The first code the shop hands out found in the clipboard's text, in capitals; null when none. */
export function codeFromClipboard(text: string): string | null {
  return clipboardCode.exec(text.trim().toUpperCase())?.[0] ?? null
}

/** The code to send for the field's text, or null when its form can never be a code. */
export function codeToRedeem(field: string): string | null {
  const code = field.trim().toUpperCase()
  return redeemableCode.test(code) ? code : null
}
