import { useEffect, useRef, useState } from 'react'

const countMs = 600
const tintMs = 900

/** Counts from the shown value to a new one with an ease-out curve, tinted while it moves. */
export function AnimatedNumber({ value, format, from = value }: { value: number; format: (value: number) => string; from?: number }) {
  const [shown, setShown] = useState(from)
  const [tint, setTint] = useState<'up' | 'down' | null>(null)
  const shownRef = useRef(from)

  useEffect(() => {
    const from = shownRef.current
    if (from === value) return
    setTint(value > from ? 'up' : 'down')
    const start = performance.now()
    let frame = requestAnimationFrame(function step(time) {
      const progress = Math.min(1, (time - start) / countMs)
      const next = from + (value - from) * (1 - (1 - progress) ** 3)
      shownRef.current = progress === 1 ? value : next
      setShown(shownRef.current)
      if (progress < 1) frame = requestAnimationFrame(step)
    })
    const untint = setTimeout(() => setTint(null), tintMs)
    return () => {
      cancelAnimationFrame(frame)
      clearTimeout(untint)
    }
  }, [value])

  const colour = tint === 'up' ? 'text-amber-500' : tint === 'down' ? 'text-red-500' : ''
  return <span className={`tabular-nums transition-colors ${colour}`}>{format(shown)}</span>
}
