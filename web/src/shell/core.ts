/**
 * The page's end of the shell protocol. A call is posted as the JSON text
 * {"id", "cmd", "args"} to the web view's "tavo" message handler; the native side answers
 * through `window.__TAVO_IPC__.answer(id, ok, payload)` and delivers progress records
 * through `window.__TAVO_IPC__.record(channelId, record)`, always before the call's answer.
 */

export type CommandArgs = Record<string, unknown>

export interface IpcReceiver {
  answer(id: number, ok: boolean, payload: unknown): void
  record(channelId: number, record: unknown): void
}

interface MessageHandler {
  postMessage(text: string): void
}

declare global {
  interface Window {
    __TAVO_IPC__?: IpcReceiver
    webkit?: { messageHandlers?: { tavo?: MessageHandler } }
  }
}

let lastChannelId = 0

/** A progress channel for one call: the shell hands each of the call's records to `onRecord`. */
export class Channel<T = unknown> {
  readonly id = ++lastChannelId

  constructor(private readonly onRecord?: (record: T) => void) {}

  deliver(record: T): void {
    try {
      this.onRecord?.(record)
    } catch (error) {
      // Answers that arrive together run as one script: a failing handler must not stop the
      // statements after it, so its error is reported on its own.
      queueMicrotask(() => {
        throw error
      })
    }
  }
}

interface PendingCall {
  resolve(value: unknown): void
  reject(reason: unknown): void
  channels: Channel[]
}

let lastCallId = 0
const pendingCalls = new Map<number, PendingCall>()
const openChannels = new Map<number, Channel>()

const receiver: IpcReceiver = {
  answer(id, ok, payload) {
    const call = pendingCalls.get(id)
    if (!call) return
    pendingCalls.delete(id)
    // Records never follow their call's answer, so the channels are done with.
    for (const channel of call.channels) openChannels.delete(channel.id)
    if (ok) call.resolve(payload)
    else call.reject(payload)
  },
  record(channelId, record) {
    openChannels.get(channelId)?.deliver(record)
  },
}

/**
 * Calls a native command. Resolves with its answer; rejects with the native side's error
 * payload as it came (normally a text).
 */
export function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const handler = window.webkit?.messageHandlers?.tavo
    if (!handler) {
      reject(new Error('desktop bridge is not available'))
      return
    }
    const id = ++lastCallId
    const channels: Channel[] = []
    const text = JSON.stringify({ id, cmd, args }, (_key, value: unknown) => {
      if (!(value instanceof Channel)) return value
      channels.push(value)
      return { __tavoChannel: value.id }
    })
    pendingCalls.set(id, { resolve: resolve as (value: unknown) => void, reject, channels })
    for (const channel of channels) openChannels.set(channel.id, channel)
    try {
      handler.postMessage(text)
    } catch (error) {
      receiver.answer(id, false, error)
    }
  })
}

// The native side answers through this receiver; it exists before the first call can be made.
window.__TAVO_IPC__ = receiver
