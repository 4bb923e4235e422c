/** The sign-in and registration form's rules: what its fields keep and what a submit needs. */

export type SignInMode = 'login' | 'register'

const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/
const fieldLength = 64

/** Cuts a text to `length` characters (Unicode scalar values, not UTF-16 units). */
const cut = (text: string, length: number) => [...text].slice(0, length).join('')

export const fieldRules = {
  email: (typed: string) => cut(typed, fieldLength),
  password: (typed: string) => cut(typed, fieldLength),
  code: (typed: string) => typed.replace(/\D/g, '').slice(0, 6),
  invite: (typed: string) => cut(typed.toUpperCase(), 16),
}

/** The e-mail as it is sent (trimmed, lower case), or null when it is no address. */
export function checkedEmail(typed: string): string | null {
  const email = typed.trim().toLowerCase()
  return emailPattern.test(email) ? email : null
}

export interface SignInForm {
  email: string
  password: string
  confirmation: string
  code: string
  agreed: boolean
}

/** The first check a submit fails, in the order the form checks them; null when it may go. */
export function submitError(mode: SignInMode, form: SignInForm, codeRequired: boolean): string | null {
  if (checkedEmail(form.email) === null) return '请输入有效的邮箱地址'
  if ([...form.password].length < 8) return '密码至少 8 位'
  if (mode === 'login') return null
  if (form.password !== form.confirmation) return '两次输入的密码不一致'
  if (codeRequired && !/^\d{6}$/.test(form.code.trim())) return '请输入 6 位邮箱验证码'
  if (!form.agreed) return '请先同意用户协议'
  return null
}
