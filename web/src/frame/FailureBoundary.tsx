import { Component, type ReactNode } from 'react'
import { EmptyState } from '../ui/sections'

interface Props {
  children: ReactNode
  /** What shows in place of the children once they failed; `retry` draws them again. */
  fallback: (retry: () => void) => ReactNode
}

/**
 * Keeps a failure inside what it holds: when a view throws while it is drawn, the view's
 * place shows the fallback and the frame around it goes on working.
 */
export class FailureBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false }

  static getDerivedStateFromError() {
    return { failed: true }
  }

  render() {
    return this.state.failed ? this.props.fallback(() => this.setState({ failed: false })) : this.props.children
  }
}

/** A view that failed: a short text and a way to draw it again. */
export function ViewFailure({ retry }: { retry: () => void }) {
  return <EmptyState icon="x" text="这里暂时显示不了" button={{ label: '重试', run: retry }} />
}

/** The boundary of a view, which shows `ViewFailure` when the view fails. */
export function ViewBoundary({ children }: { children: ReactNode }) {
  return <FailureBoundary fallback={(retry) => <ViewFailure retry={retry} />}>{children}</FailureBoundary>
}
