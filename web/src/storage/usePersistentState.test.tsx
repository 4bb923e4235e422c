// @vitest-environment jsdom
import { act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { usePersistentState } from './usePersistentState'

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true

let root: Root
let setEdition: (value: string) => void

function EditionProbe() {
  const [edition, set] = usePersistentState('edition', 'basic')
  const [method] = usePersistentState('method', { codex: 'sub', claude: 'sub' })
  setEdition = set
  return <p>{`${edition} ${method.codex}/${method.claude}`}</p>
}

function mount(): HTMLElement {
  const container = document.createElement('div')
  root = createRoot(container)
  act(() => root.render(<EditionProbe />))
  return container
}

beforeEach(() => localStorage.clear())
afterEach(() => act(() => root.unmount()))

describe('usePersistentState', () => {
  it('writes every default on the first start', () => {
    const view = mount()
    expect(view.textContent).toBe('basic sub/sub')
    expect(localStorage.getItem('tv:edition')).toBe('"basic"')
    expect(localStorage.getItem('tv:method')).toBe('{"codex":"sub","claude":"sub"}')
  })

  it('reads stored values, merges objects and replaces broken text with the default', () => {
    localStorage.setItem('tv:edition', 'not json')
    localStorage.setItem('tv:method', '{"codex":"official"}')
    const view = mount()
    expect(view.textContent).toBe('basic official/sub')
    expect(localStorage.getItem('tv:edition')).toBe('"basic"')
    expect(localStorage.getItem('tv:method')).toBe('{"codex":"official","claude":"sub"}')
  })

  it('writes each change and redraws', () => {
    const view = mount()
    act(() => setEdition('advanced'))
    expect(view.textContent).toBe('advanced sub/sub')
    expect(localStorage.getItem('tv:edition')).toBe('"advanced"')
  })
})
