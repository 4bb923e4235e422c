// @vitest-environment jsdom
import { act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, describe, expect, it } from 'vitest'
import { ViewBoundary } from './FailureBoundary'

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true

let root: Root
let broken = true

function View() {
  if (broken) throw new TypeError("Cannot read properties of null (reading 'slice')")
  return <p>积分明细</p>
}

function mount(): HTMLElement {
  const container = document.createElement('div')
  // React reports what a boundary caught; the failure is the point here.
  root = createRoot(container, { onCaughtError: () => {} })
  act(() =>
    root.render(
      <>
        <nav>侧边栏</nav>
        <ViewBoundary>
          <View />
        </ViewBoundary>
      </>,
    ),
  )
  return container
}

afterEach(() => act(() => root.unmount()))

describe('a view that fails', () => {
  it('shows its failure text in its place, keeps the frame, and draws again on retry', () => {
    broken = true
    const container = mount()
    expect(container.textContent).toBe('侧边栏这里暂时显示不了重试')
    broken = false
    act(() => container.querySelector('button')!.click())
    expect(container.textContent).toBe('侧边栏积分明细')
  })
})
