/**
 * The page's start-up moments as performance marks. The shell waits for the first view
 * painted before its own setup step, and the start-up benchmark reads them all back; the
 * page itself never does, and a mark costs next to nothing.
 */
export const startupMarks = {
  scriptEvaluated: 'page script evaluated',
  viewCommitted: 'first view committed',
  viewPainted: 'first view painted',
} as const

let firstViewMarked = false

/** Marks the first view's commit, and the first frame drawn after it; later calls do nothing. */
export function markFirstView(): void {
  if (firstViewMarked) return
  firstViewMarked = true
  performance.mark(startupMarks.viewCommitted)
  // A task queued from a frame's callback runs once that frame has been drawn.
  requestAnimationFrame(() => setTimeout(() => performance.mark(startupMarks.viewPainted)))
}
