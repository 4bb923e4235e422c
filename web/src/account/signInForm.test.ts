import { describe, expect, it } from 'vitest'
import { checkedEmail, fieldRules, submitError, type SignInForm } from './signInForm'

const good: SignInForm = { email: 'lin@example.cn', password: 'secret-pass', confirmation: 'secret-pass', code: '123456', agreed: true }

describe('the e-mail check', () => {
  it.each([
    ['  Lin@Example.CN ', 'lin@example.cn'],
    ['lin@example.c', null],
    ['lin@example', null],
    ['li n@example.cn', null],
    ['lin@@example.cn', null],
  ])('reads %j as %s', (typed, email) => {
    expect(checkedEmail(typed)).toBe(email)
  })
})

describe('a submit', () => {
  it.each([
    ['a bad e-mail before anything else', { email: 'x', password: '' }, '请输入有效的邮箱地址'],
    ['a password of 7 characters', { password: '1234567', confirmation: '1234567' }, '密码至少 8 位'],
    ['a confirmation that differs', { confirmation: 'secret-pasS', code: '' }, '两次输入的密码不一致'],
    ['a code of 5 digits', { code: ' 12345 ', agreed: false }, '请输入 6 位邮箱验证码'],
    ['the agreement not ticked', { agreed: false }, '请先同意用户协议'],
    ['everything in order', {}, null],
  ])('in registration fails with %s', (_, change, error) => {
    expect(submitError('register', { ...good, ...change }, true)).toBe(error)
  })

  it('asks no code when the service needs none, and nothing beyond e-mail and password to sign in', () => {
    expect(submitError('register', { ...good, code: '' }, false)).toBeNull()
    expect(submitError('login', { ...good, confirmation: '', code: '', agreed: false }, true)).toBeNull()
  })
})

describe('the fields', () => {
  it.each([
    ['password', 'p'.repeat(70), 'p'.repeat(64)],
    ['code', '12a 34-567', '123456'],
    ['invite', 'lin42-abcdefghijklmn', 'LIN42-ABCDEFGHIJ'],
  ] as const)('keep of a typed %s %j only %j', (field, typed, kept) => {
    expect(fieldRules[field](typed)).toBe(kept)
  })
})
