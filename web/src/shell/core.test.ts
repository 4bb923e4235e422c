// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { Channel, invoke } from './core'

interface SentCall {
  id: number
  cmd: string
  args: Record<string, unknown>
}

let sent: string[]

function lastCall(): SentCall {
  return JSON.parse(sent[sent.length - 1]!) as SentCall
}

const ipc = () => window.__TAVO_IPC__!

beforeEach(() => {
  sent = []
  window.webkit = { messageHandlers: { tavo: { postMessage: (text: string) => void sent.push(text) } } }
})

afterEach(() => {
  delete window.webkit
})

describe('invoke', () => {
  it('posts one JSON message per call with a fresh positive id and an empty object for no arguments', () => {
    void invoke('detect_clients')
    void invoke('launch_client', { clientId: 'codex' })
    const [first, second] = sent.map((text) => JSON.parse(text) as SentCall)
    expect(first).toEqual({ id: first!.id, cmd: 'detect_clients', args: {} })
    expect(second).toEqual({ id: first!.id + 1, cmd: 'launch_client', args: { clientId: 'codex' } })
    expect(first!.id).toBeGreaterThan(0)
  })

  it('resolves with the answer payload and rejects with the error payload as it came', async () => {
    const answered = invoke('plugin:app|version')
    ipc().answer(lastCall().id, true, '0.1.197')
    await expect(answered).resolves.toBe('0.1.197')

    const refused = invoke('plugin:process|exit')
    ipc().answer(lastCall().id, false, 'Command plugin:process|exit not found')
    await expect(refused).rejects.toBe('Command plugin:process|exit not found')

    const structured = invoke('x')
    ipc().answer(lastCall().id, false, { code: 1 })
    await expect(structured).rejects.toEqual({ code: 1 })
  })

  it('ignores an answer for an unknown or already answered call', async () => {
    const call = invoke('detect_clients')
    const { id } = lastCall()
    ipc().answer(id + 100, true, 'stray')
    ipc().answer(id, true, ['first'])
    ipc().answer(id, true, ['second'])
    await expect(call).resolves.toEqual(['first'])
  })

  it('rejects when the page runs outside the desktop application', async () => {
    delete window.webkit
    await expect(invoke('detect_clients')).rejects.toThrow('desktop bridge is not available')
  })

  it('rejects when posting the message throws', async () => {
    window.webkit = { messageHandlers: { tavo: { postMessage: () => { throw new Error('detached') } } } }
    await expect(invoke('detect_clients')).rejects.toThrow('detached')
  })
})

describe('progress channels', () => {
  it('are sent as their id, wherever they stand in the arguments', () => {
    const top = new Channel()
    const nested = new Channel()
    void invoke('install_or_update_codex', { onProgress: top, deep: { list: [nested] } })
    expect(lastCall().args).toEqual({ onProgress: { __tavoChannel: top.id }, deep: { list: [{ __tavoChannel: nested.id }] } })
    expect(nested.id).toBeGreaterThan(top.id)
  })

  it('deliver their call’s records in order until the call is answered', async () => {
    const records: unknown[] = []
    const channel = new Channel((record) => records.push(record))
    const call = invoke('install_or_update_codex', { onProgress: channel })
    const { id } = lastCall()

    ipc().record(channel.id, { percent: 1 })
    ipc().record(channel.id + 1000, { percent: 50 })
    ipc().record(channel.id, { percent: 2 })
    ipc().answer(id, true, null)
    ipc().record(channel.id, { percent: 3 })

    await expect(call).resolves.toBeNull()
    expect(records).toEqual([{ percent: 1 }, { percent: 2 }])
  })

  it('that were never sent receive nothing', () => {
    const records: unknown[] = []
    const channel = new Channel((record) => records.push(record))
    ipc().record(channel.id, { percent: 1 })
    expect(records).toEqual([])
  })
})
